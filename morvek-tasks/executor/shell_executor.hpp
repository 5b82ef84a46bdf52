#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "executor/executor.hpp"
#include "executor/host.hpp"
#include "executor/proctracker.hpp"
#include "executor/shellenv.hpp"
#include "model/base_names.hpp"
#include "support/background_threads.hpp"

namespace morvek::tasks {

// Runs command lines through /bin/sh in the foreground, in the background as tracked
// process groups, in a terminal window, or with administrator rights. Every mode gives
// the command the login-shell environment, overlaid with this process's environment,
// overlaid with the caller's variables.
//
// Foreground and background children lead process groups of their own; when the
// caller's token fires, the whole group gets SIGTERM and, after `kCancelGrace`, SIGKILL,
// so that what the shell started stops too. A command so stopped gives the exit code -1,
// whatever status it ended with, and once the token has fired no mode starts anything: the
// call fails with ErrCancelled. A foreground command is lent the controlling terminal while
// it runs, when this process has one and is its foreground (ForegroundTerminal).
//
// Each background command has a waiter thread, owned by the executor: destroying the
// executor stops every background command still running as its token would, and waits
// for them to end.
class ShellExecutor final : public Executor, public TrackedProcessKiller {
 public:
  static constexpr Duration kCancelGrace = std::chrono::seconds(2);
  static constexpr Duration kBackgroundDecision = std::chrono::seconds(2);

  ShellExecutor(std::optional<EnvVars> loginEnv, std::shared_ptr<ProcTracker> procs,
                std::shared_ptr<Host> host);

  Result<ExecResult> Execute(const CancelToken& token, const std::string& command,
                             ExecOpts opts) override;

  void KillTracked() override;
  void KillByProject(const std::string& projectDir);
  std::vector<TrackedProc> TrackedProcesses() const;

  // The three layers as a map, and as the NAME=VALUE list a child receives.
  EnvVars buildEnvMap(const EnvVars& extra) const;
  std::vector<std::string> buildEnv(const EnvVars& extra) const;

  const std::shared_ptr<ProcTracker>& tracker() const { return procs; }

 private:
  Result<ExecResult> executeForeground(const CancelToken& token, const std::string& command,
                                       const ExecOpts& opts);
  Result<ExecResult> executeBackground(const CancelToken& token, const std::string& command,
                                       const ExecOpts& opts);
  Result<ExecResult> executePrivileged(const CancelToken& token, const std::string& command,
                                       const ExecOpts& opts);
  Result<ExecResult> executeInTerminal(const CancelToken& token, const std::string& command,
                                       const ExecOpts& opts);
  SpawnSpec shellSpec(const std::string& command, const ExecOpts& opts) const;

  const std::optional<EnvVars> loginEnv;  // read-only after construction
  const std::shared_ptr<ProcTracker> procs;
  const std::shared_ptr<Host> host;
  BackgroundThreads backgroundWaiters;  // last: joined before the members above go
};

// A shell executor with the login environment probed now (up to 5 seconds), a new
// tracker, and the host of the build platform.
std::shared_ptr<ShellExecutor> NewShellExecutor();
// The same with a login environment probed before.
std::shared_ptr<ShellExecutor> NewShellExecutor(std::optional<EnvVars> loginEnv);

// "NAME=VALUE" split at the first "="; none without "=" or with an empty name.
std::optional<std::pair<std::string, std::string>> splitEnvEntry(std::string_view entry);

// 'value' with every ' written as '\'' — safe as one word for any POSIX shell.
std::string shellQuote(std::string_view value);
inline std::string shellQuoteTerminal(std::string_view value) {
  return shellQuote(value);
}

// "export PATH=...\n" (from the merged map, when it has PATH) followed by one export line
// for every caller variable other than PATH.
std::string buildEnvExports(const EnvVars& merged, const EnvVars& extra);
// The same as "export NAME=VALUE && " pieces, for a terminal line.
std::string buildTerminalEnvPrefix(const EnvVars& merged, const EnvVars& extra);

// The script that the privileged mode runs: exports, the command with its output in
// `outputPath`, and its exit status written to `exitCodePath`.
std::string privilegedScriptText(const std::string& exports, const std::string& command,
                                 const std::string& outputPath, const std::string& exitCodePath);

// The exit code written by the privileged script, or -1 when missing or not a number.
int readExitCode(const std::string& path);

// Follows a file that another process appends to and forwards its complete lines to
// `out` until `stop` fires, then forwards what is left (a last line without newline too).
void tailOutputFile(const CancelToken& stop, const std::string& path,
                    const std::shared_ptr<OutputSink>& out);

}  // namespace morvek::tasks
