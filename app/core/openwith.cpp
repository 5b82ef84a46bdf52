#include "core/openwith.hpp"

namespace morvek::app {

void OpenWith::registerOperations(OperationTable& table) {
  // Settled signatures of work still to come; each answers "not implemented: NAME".
  table.add(pending<std::vector<CodeToolInfo>()>("GetCodeTools"));
  table.add(
      pending<Result<std::vector<tasks::StepSummary>>(std::string, std::string)>("RunCodeTool"));
  table.add(pending<Result<void>()>("CancelCodeTool"));
}

}  // namespace morvek::app
