/*
 * Runs a command line as a /bin/sh child, or passes it to the privileged or terminal mode.
 * Foreground calls block until the child ends; background calls hand it to a waiter thread and
 * return after a short decision time at the latest. The tracker links the two sides of a
 * background command: starting it adds the pid, the waiter removes it once the child is done, and
 * the kill methods signal what is listed and wait for those removals.
 */
#include "executor/shell_executor.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <future>

namespace morvek::tasks {

ShellExecutor::ShellExecutor(std::optional<EnvVars> loginEnv, std::shared_ptr<ProcTracker> procs,
                             std::shared_ptr<Host> host)
    : loginEnv(std::move(loginEnv)), procs(std::move(procs)), host(std::move(host)) {}

std::shared_ptr<ShellExecutor> NewShellExecutor() {
  return NewShellExecutor(resolveLoginEnv());
}

std::shared_ptr<ShellExecutor> NewShellExecutor(std::optional<EnvVars> loginEnv) {
  return std::make_shared<ShellExecutor>(std::move(loginEnv), NewProcTracker(), defaultHost());
}

std::optional<std::pair<std::string, std::string>> splitEnvEntry(std::string_view entry) {
  const size_t equals = entry.find('=');
  // "PATH=a=b" gives PATH and "a=b", "X=" gives X with an empty value, and "=x" gives none.
  if (equals == std::string_view::npos || equals == 0) return std::nullopt;
  return std::pair{std::string(entry.substr(0, equals)), std::string(entry.substr(equals + 1))};
}

EnvVars ShellExecutor::buildEnvMap(const EnvVars& extra) const {
  // Later layers overwrite earlier ones: with A as 1 in the login layer, 2 in this process and 3
  // in extra, the child sees A=3.
  EnvVars merged = loginEnv.value_or(EnvVars{});
  for (const std::string& entry : currentEnvironment()) {
    if (auto split = splitEnvEntry(entry)) merged[split->first] = std::move(split->second);
  }
  for (const auto& [name, value] : extra) merged[name] = value;
  return merged;
}

std::vector<std::string> ShellExecutor::buildEnv(const EnvVars& extra) const {
  std::vector<std::string> entries;
  for (const auto& [name, value] : buildEnvMap(extra)) entries.push_back(name + "=" + value);
  return entries;
}

Result<ExecResult> ShellExecutor::Execute(const CancelToken& token, const std::string& command,
                                          ExecOpts opts) {
  // Privileged wins over Mode, so a privileged background request does not reach
  // executeBackground.
  if (opts.Privileged) return executePrivileged(token, command, opts);
  switch (opts.Mode) {
    case ExecMode::Terminal:
      return executeInTerminal(token, command, opts);
    case ExecMode::Background:
      return executeBackground(token, command, opts);
    case ExecMode::Foreground:
      break;
  }
  return executeForeground(token, command, opts);
}

// The new process group is what lets the child's pid serve as a group id when tracked groups are
// signalled.
SpawnSpec ShellExecutor::shellSpec(const std::string& command, const ExecOpts& opts) const {
  return SpawnSpec{.program = "/bin/sh",
                   .args = {"-c", command},
                   .env = buildEnv(opts.Env),
                   .dir = opts.Dir,
                   .newProcessGroup = true,
                   .stdoutSink = opts.Stdout,
                   .stderrSink = opts.Stderr};
}

Result<ExecResult> ShellExecutor::executeForeground(const CancelToken& token,
                                                    const std::string& command,
                                                    const ExecOpts& opts) {
  constexpr std::string_view kFailed = "failed to execute command";
  SpawnSpec spec = shellSpec(command, opts);
  spec.foregroundTerminal = true;
  std::shared_ptr<ChildProcess> child =
      MORVEK_TRY(ChildProcess::start(spec, token, kCancelGrace), kFailed);
  const ExitStatus status = MORVEK_TRY(child->wait(), kFailed);
  return ExecResult{status.exitCode()};
}

Result<ExecResult> ShellExecutor::executeBackground(const CancelToken& token,
                                                    const std::string& command,
                                                    const ExecOpts& opts) {
  std::shared_ptr<ChildProcess> child =
      MORVEK_TRY(ChildProcess::start(shellSpec(command, opts), token, kCancelGrace),
                 "failed to start background command");
  const pid_t pid = child->pid();
  // Added before the waiter starts: a Remove that ran first would leave the entry of a finished
  // process behind.
  procs->Add(pid, opts.StepName, opts.ProjectDir, opts.Port, std::chrono::system_clock::now());

  // The waiter owns the child (and with it the output sinks) until the child has exited
  // and its output is closed; only then does the process leave the tracker.
  auto outcome = std::make_shared<std::promise<Result<ExitStatus>>>();
  std::future<Result<ExitStatus>> ended = outcome->get_future();
  backgroundWaiters.start([child, outcome, tracker = procs, pid](std::stop_token executorEnds) {
    // Fires at once if the stop was requested already. stop() does not block; wait() below then
    // sees the child end.
    std::stop_callback stopWithExecutor(executorEnds, [&child] { child->stop(kCancelGrace); });
    Result<ExitStatus> status = child->wait();
    // Removed before the result is published, so a caller that gets the command's own exit code no
    // longer finds the pid tracked.
    tracker->Remove(pid);
    outcome->set_value(std::move(status));
  });

  // A command ending with 1 after 0.1 s yields 1; one still running at 2 s, or with its output
  // still open, yields 0 and its pid, and its later status goes unread.
  if (ended.wait_for(kBackgroundDecision) == std::future_status::timeout) {
    return ExecResult{.ExitCode = 0, .PID = pid};
  }
  const ExitStatus status = MORVEK_TRY(ended.get(), "background command failed");
  return ExecResult{status.exitCode()};
}

void ShellExecutor::KillTracked() {
  // Works on a snapshot: a process added after PIDs() returns is not signalled.
  stopProcessGroups(*procs, procs->PIDs());
}

void ShellExecutor::KillByProject(const std::string& projectDir) {
  stopProcessGroups(*procs, procs->PIDsByProject(projectDir));
}

std::vector<TrackedProc> ShellExecutor::TrackedProcesses() const {
  return procs->All();
}

}  // namespace morvek::tasks
