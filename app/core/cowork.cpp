#include "core/cowork.hpp"

namespace morvek::app {

void Cowork::registerOperations(OperationTable& table) {
  // Settled signatures of work still to come; each answers "not implemented: NAME".
  table.add(
      pending<Result<CoworkInstallResult>(int64_t, std::string)>("PrepareCoworkInstallation"));
  table.add(
      pending<Result<CoworkInstallResult>(int64_t, std::string)>("PrepareCoworkExistingProject"));
  table.add(pending<Result<void>(std::string, std::string, std::string)>("OpenCowork"));
}

}  // namespace morvek::app
