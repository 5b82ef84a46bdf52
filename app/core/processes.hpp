#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "core/operation.hpp"
#include "core/shared_pieces.hpp"

namespace morvek::app {

// A time of day on the local clock as HH:MM:SS (24 hours), without the date.
std::string localClockTime(std::chrono::system_clock::time_point time);

// The background processes that runs started (with their servers' addresses), the recent
// projects and the runs' logs: thin passages to the App's executor (with its process tracker),
// the store and the window.
class Processes {
 public:
  explicit Processes(SharedPieces& shared) : shared_(shared) {}
  void registerOperations(OperationTable& table);

  // In the tracker's order, which is none in particular; empty when nothing runs.
  std::vector<ProcessInfo> GetTrackedProcesses();
  // Each stops the matching process groups: SIGTERM, up to 3 s, SIGKILL, up to 1 s more.
  void KillAllProcesses();
  void KillProjectProcesses(const std::string& projectDir);
  // The five most recently opened projects, newest first.
  Result<std::vector<RecentProject>> GetRecentProjects();
  Result<void> AddRecentProject(const std::string& path, const std::string& name);
  // Opens a run's log (as a completion named it) in the system's viewer, as a file:// URL;
  // any other path fails with "not a run log: %q".
  Result<void> OpenRunLog(const std::string& path);
  // Opens a development server's address in the system browser; only the address of a
  // tracked process whose port has answered may be opened through it, any other fails with
  // "not the address of a running server: %q".
  Result<void> OpenServerURL(const std::string& url);

 private:
  SharedPieces& shared_;
};

}  // namespace morvek::app
