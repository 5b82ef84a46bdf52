/*
 * Holds a map of background processes and lets a thread wait for chosen pids to leave it. Changes
 * go in under mu, then a flag is raised under changedMutex; the two locks are not nested, and a
 * waiter rechecks the map after taking the flag. Nothing here reaps processes, so stopping groups
 * works only while another thread calls Remove for those that ended.
 */
#include "executor/proctracker.hpp"

#include <signal.h>

#include <nlohmann/json.hpp>

#include "model/records.hpp"

namespace morvek::tasks {

void to_json(nlohmann::ordered_json& json, const TrackedProc& value) {
  json = nlohmann::ordered_json::object();
  json["pid"] = value.PID;
  json["stepName"] = value.StepName;
  json["projectDir"] = value.ProjectDir;
  if (!value.Port.empty()) json["port"] = value.Port;
  json["startedAt"] = formatTimestamp(value.StartedAt);
}

void ProcTracker::Add(pid_t pid, std::string stepName, std::string projectDir, std::string port,
                      std::chrono::system_clock::time_point startedAt) {
  {
    std::lock_guard guard(mu);
    procs[pid] =
        TrackedProc{pid, std::move(stepName), std::move(projectDir), std::move(port), startedAt};
  }
  notify();
}

void ProcTracker::Remove(pid_t pid) {
  {
    std::lock_guard guard(mu);
    procs.erase(pid);
  }
  notify();
}

// The flag outlasts the call, so a Remove that lands between a waiter's look at the map and its
// wait still wakes it.
void ProcTracker::notify() {
  std::lock_guard guard(changedMutex);
  changedPending = true;
  changed.notify_one();
}

std::vector<pid_t> ProcTracker::PIDs() const {
  std::lock_guard guard(mu);
  std::vector<pid_t> ids;
  for (const auto& [pid, proc] : procs) ids.push_back(pid);
  return ids;
}

std::vector<TrackedProc> ProcTracker::All() const {
  std::lock_guard guard(mu);
  std::vector<TrackedProc> all;
  for (const auto& [pid, proc] : procs) all.push_back(proc);
  return all;
}

std::vector<pid_t> ProcTracker::PIDsByProject(const std::string& projectDir) const {
  std::lock_guard guard(mu);
  std::vector<pid_t> ids;
  for (const auto& [pid, proc] : procs) {
    if (proc.ProjectDir == projectDir) ids.push_back(pid);
  }
  return ids;
}

std::vector<pid_t> ProcTracker::stillTracked(const std::vector<pid_t>& ids) const {
  std::lock_guard guard(mu);
  std::vector<pid_t> left;
  for (pid_t id : ids) {
    if (procs.contains(id)) left.push_back(id);
  }
  return left;
}

std::vector<pid_t> ProcTracker::WaitForPIDs(const std::vector<pid_t>& ids, Duration timeout) {
  // One deadline serves the whole loop: wakeups caused by unrelated pids lead to another check
  // without extending the timeout.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    std::vector<pid_t> left = stillTracked(ids);
    if (left.empty()) return left;
    std::unique_lock lock(changedMutex);
    // Take the pending signal, or wait for one until the deadline.
    if (!changed.wait_until(lock, deadline, [&] { return changedPending; })) return left;
    changedPending = false;
  }
}

std::shared_ptr<ProcTracker> NewProcTracker() {
  return std::make_shared<ProcTracker>();
}

void stopProcessGroups(ProcTracker& tracker, const std::vector<pid_t>& ids) {
  if (ids.empty()) return;
  // A negative pid addresses the group of that id, so each id must lead its group. SIGTERM goes to
  // all of them before the shared wait: three stubborn groups cost 3 seconds here, not 9.
  for (pid_t id : ids) ::kill(-id, SIGTERM);
  const std::vector<pid_t> left = tracker.WaitForPIDs(ids, std::chrono::seconds(3));
  for (pid_t id : left) ::kill(-id, SIGKILL);
  // The result is dropped, so returning does not prove that the groups are gone.
  if (!left.empty()) tracker.WaitForPIDs(left, std::chrono::seconds(1));
}

}  // namespace morvek::tasks
