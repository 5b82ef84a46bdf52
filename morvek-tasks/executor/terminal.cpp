// The terminal mode: the command runs in a new terminal window, outside our control.
#include <fmt/format.h>
#include <unistd.h>

#include <filesystem>

#include "executor/shell_executor.hpp"

namespace morvek::tasks {

// Each export ends in "&& ", so a command can follow directly, and with nothing to export the
// prefix is empty.
std::string buildTerminalEnvPrefix(const EnvVars& merged, const EnvVars& extra) {
  std::string prefix;
  if (auto path = merged.find("PATH"); path != merged.end()) {
    prefix += fmt::format("export PATH={} && ", shellQuoteTerminal(path->second));
  }
  for (const auto& [name, value] : extra) {
    // PATH was already taken from the merged map above, so it is not exported twice.
    if (name != "PATH") prefix += fmt::format("export {}={} && ", name, shellQuoteTerminal(value));
  }
  return prefix;
}

Result<ExecResult> ShellExecutor::executeInTerminal(const CancelToken& token,
                                                    const std::string& command,
                                                    const ExecOpts& opts) {
  std::string dir = opts.Dir;
  if (dir.empty()) {
    std::error_code error;
    dir = std::filesystem::current_path(error).string();
  }
  // The parts are chained with &&, as in "cd '/p' && export PATH='/usr/bin' && make", so the
  // command does not run if the cd fails.
  const std::string line =
      fmt::format("cd {} && {}{}", shellQuoteTerminal(dir),
                  buildTerminalEnvPrefix(buildEnvMap(opts.Env), opts.Env), command);
  if (auto opened = host->openTerminal(token, line); !opened) return fail(opened.error());
  // The 0 says that the window was opened; the command's own status is not known here.
  return ExecResult{0};
}

}  // namespace morvek::tasks
