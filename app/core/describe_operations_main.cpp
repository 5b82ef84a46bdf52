// morvek-describe-operations: prints the App's operation table as JSON (names, argument
// kinds, result shapes), which the build writes next to the page's checks so that the
// page's declared operations are compared with the back-end's own.
#include <iostream>

#include "core/app.hpp"

int main() {
  // Registration reads signatures only: no store, client or executor is needed.
  const morvek::app::App app(nullptr, nullptr, nullptr);
  std::cout << app.operations().describe().dump(2) << "\n";
  return 0;
}
