#include "core/processes.hpp"

namespace morvek::app {

void Processes::registerOperations(OperationTable& table) {
  // Settled signatures of work still to come; each answers "not implemented: NAME".
  table.add(pending<std::vector<ProcessInfo>()>("GetTrackedProcesses"));
  table.add(pending<void()>("KillAllProcesses"));
  table.add(pending<void(std::string)>("KillProjectProcesses"));
  table.add(pending<Result<std::vector<RecentProject>>()>("GetRecentProjects"));
  table.add(pending<Result<void>(std::string, std::string)>("AddRecentProject"));
}

}  // namespace morvek::app
