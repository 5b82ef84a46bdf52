/*
 * Answers the page's calls about background processes, recent projects and run logs by passing
 * them to the executor, the store and the window. Listing combines the executor's tracked
 * processes with the address the server registry gives for each. The two calls that open something
 * first check the page's text against what the program itself knows, and only then ask for the
 * window, which may be absent.
 */
#include "core/processes.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <ctime>

#include "core/run_log.hpp"
#include "support/quote.hpp"

namespace morvek::app {
namespace {

constexpr int kRecentProjectsShown = 5;

// A local file's address: every byte but letters, digits, "-", ".", "_", "~" and "/" escaped.
std::string fileURL(const std::string& path) {
  std::string url = "file://";
  for (const unsigned char c : path) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
    url += plain ? std::string(1, static_cast<char>(c)) : fmt::format("%{:02X}", c);
  }
  return url;
}

}  // namespace

std::string localClockTime(std::chrono::system_clock::time_point time) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm local{};
  ::localtime_r(&seconds, &local);
  return fmt::format("{:02}:{:02}:{:02}", local.tm_hour, local.tm_min, local.tm_sec);
}

void Processes::registerOperations(OperationTable& table) {
  // The table keeps a reference to this object, which must therefore outlive every call made
  // through the table.
  table.add(*this, {
                       bind<&Processes::GetTrackedProcesses>("GetTrackedProcesses"),
                       bind<&Processes::KillAllProcesses>("KillAllProcesses"),
                       bind<&Processes::KillProjectProcesses>("KillProjectProcesses"),
                       bind<&Processes::GetRecentProjects>("GetRecentProjects"),
                       bind<&Processes::AddRecentProject>("AddRecentProject"),
                       bind<&Processes::OpenRunLog>("OpenRunLog"),
                       bind<&Processes::OpenServerURL>("OpenServerURL"),
                   });
}

std::vector<ProcessInfo> Processes::GetTrackedProcesses() {
  std::vector<ProcessInfo> processes;
  for (const tasks::TrackedProc& tracked : shared_.executor->TrackedProcesses()) {
    processes.push_back({.PID = tracked.PID,
                         .StepName = tracked.StepName,
                         .ProjectDir = tracked.ProjectDir,
                         .Port = tracked.Port,
                         .StartedAt = localClockTime(tracked.StartedAt),
                         .URL = shared_.servers.urlOf(tracked)});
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

Result<void> Processes::OpenRunLog(const std::string& path) {
  // The page names the file: only the program's own logs may be opened through it.
  if (!RunLogs::isRunLog(path)) return base::fail("not a run log: " + base::quote(path));
  // Loaded once, so that the null check and the call below use the same pointer.
  Window* window = shared_.window.load();
  if (window == nullptr) return base::fail("no window to open the run log from");
  window->openURL(fileURL(path));
  return {};
}

Result<void> Processes::OpenServerURL(const std::string& url) {
  // The page names the address: only what this program's own servers answer on is opened.
  const auto processes = shared_.executor->TrackedProcesses();
  // An empty address is refused before the comparison; otherwise it would match a tracked process
  // for which urlOf gives an empty string. The rest is an exact text match, so even an added
  // trailing slash makes an address unknown.
  const bool known = !url.empty() && std::ranges::any_of(processes, [&](const auto& process) {
    return shared_.servers.urlOf(process) == url;
  });
  if (!known) return base::fail("not the address of a running server: " + base::quote(url));
  Window* window = shared_.window.load();
  if (window == nullptr) return base::fail("no window to open the address from");
  window->openURL(url);
  return {};
}

}  // namespace morvek::app
