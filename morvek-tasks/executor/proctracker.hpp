#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "model/base_names.hpp"
#include "support/duration.hpp"

namespace morvek::tasks {

// One background process that a run started and that may still be running.
struct TrackedProc {
  pid_t PID = 0;  // the background shell, which leads its own process group
  std::string StepName;
  std::string ProjectDir;
  std::string Port;
  std::chrono::system_clock::time_point StartedAt{};
};

// JSON: "pid", "stepName", "projectDir", "port" (left out when empty), "startedAt".
void to_json(nlohmann::ordered_json& json, const TrackedProc& value);

// The background processes of one executor. A process counts as alive exactly while it
// is tracked: the executor adds it when it starts and removes it when it has exited and
// its output is closed. Every operation may be called from any thread.
class ProcTracker {
 public:
  void Add(pid_t pid, std::string stepName, std::string projectDir, std::string port,
           std::chrono::system_clock::time_point startedAt);
  void Remove(pid_t pid);

  std::vector<pid_t> PIDs() const;
  std::vector<TrackedProc> All() const;
  std::vector<pid_t> PIDsByProject(const std::string& projectDir) const;

  // Waits until none of `ids` is tracked or `timeout` has passed; returns those still
  // tracked.
  std::vector<pid_t> WaitForPIDs(const std::vector<pid_t>& ids, Duration timeout);

 private:
  // Raises the one-slot change signal; a signal raised while one is pending merges into it.
  void notify();
  std::vector<pid_t> stillTracked(const std::vector<pid_t>& ids) const;

  mutable std::mutex mu;  // guards procs
  std::map<pid_t, TrackedProc> procs;

  std::mutex changedMutex;  // guards changedPending
  std::condition_variable changed;
  bool changedPending = false;
};

std::shared_ptr<ProcTracker> NewProcTracker();

// Stops the given tracked process groups: SIGTERM to each, up to 3 seconds for them to
// leave the tracker, then SIGKILL to those left and up to 1 second more.
void stopProcessGroups(ProcTracker& tracker, const std::vector<pid_t>& ids);

}  // namespace morvek::tasks
