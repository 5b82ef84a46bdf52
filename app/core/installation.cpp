#include "core/installation.hpp"

namespace morvek::app {

void Installation::registerOperations(OperationTable& table) {
  // Settled signatures of work still to come; each answers "not implemented: NAME".
  table.add(pending<Result<CheckDirResult>(std::string)>("CheckProjectDir"));
  table.add(pending<Result<void>(std::string)>("RemoveProjectDir"));
  table.add(pending<Result<InstallPreview>(int64_t, std::string)>("PrepareInstallation"));
  table.add(pending<Result<InstallPreview>(int64_t, std::string)>("PrepareExistingProject"));
  table.add(pending<Result<void>(TextMap)>("StartInstallation"));
  table.add(pending<Result<void>()>("CancelInstallation"));
}

}  // namespace morvek::app
