#include "core/processes.hpp"

#include <fmt/format.h>

#include <ctime>

namespace morvek::app {
namespace {

constexpr int kRecentProjectsShown = 5;

}  // namespace

std::string localClockTime(std::chrono::system_clock::time_point time) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm local{};
  ::localtime_r(&seconds, &local);
  return fmt::format("{:02}:{:02}:{:02}", local.tm_hour, local.tm_min, local.tm_sec);
}

void Processes::registerOperations(OperationTable& table) {
  table.add(*this, {
                       bind<&Processes::GetTrackedProcesses>("GetTrackedProcesses"),
                       bind<&Processes::KillAllProcesses>("KillAllProcesses"),
                       bind<&Processes::KillProjectProcesses>("KillProjectProcesses"),
                       bind<&Processes::GetRecentProjects>("GetRecentProjects"),
                       bind<&Processes::AddRecentProject>("AddRecentProject"),
                   });
}

std::vector<ProcessInfo> Processes::GetTrackedProcesses() {
  std::vector<ProcessInfo> processes;
  for (const tasks::TrackedProc& tracked : shared_.executor->TrackedProcesses()) {
    processes.push_back({.PID = tracked.PID,
                         .StepName = tracked.StepName,
                         .ProjectDir = tracked.ProjectDir,
                         .Port = tracked.Port,
                         .StartedAt = localClockTime(tracked.StartedAt)});
  }
  return processes;
}

void Processes::KillAllProcesses() {
  shared_.executor->KillTracked();
}

void Processes::KillProjectProcesses(const std::string& projectDir) {
  shared_.executor->KillByProject(projectDir);
}

Result<std::vector<RecentProject>> Processes::GetRecentProjects() {
  return shared_.db->GetRecentProjects(kRecentProjectsShown);
}

Result<void> Processes::AddRecentProject(const std::string& path, const std::string& name) {
  return shared_.db->AddRecentProject(path, name);
}

}  // namespace morvek::app
