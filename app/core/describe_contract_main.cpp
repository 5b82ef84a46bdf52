// morvek-describe-contract: prints the bridge's contract as JSON (operations, events,
// records' keys), the text that frontend/src/contract.json must hold.
#include <iostream>

#include "core/app.hpp"
#include "core/contract.hpp"

int main() {
  // Registration reads signatures only: no store, client or executor is needed.
  const morvek::app::App app(nullptr, nullptr, nullptr);
  std::cout << morvek::app::describeContract(app.operations()).dump(2) << "\n";
  return 0;
}
