/*
 * Decides whether a tool is present and runs the install command its definition gives for the
 * current platform. IsAvailable looks the tool up in every case but, when given a check command,
 * lets that command's exit code decide. Install and InstallFallback differ only in a flag to
 * runInstall, which picks the command map, the wording of errors and whether rights may be raised.
 * Commands go through the shared executor, and the checker itself keeps no state between calls.
 */
#include "toolcheck/checker.hpp"

#include <fmt/format.h>

#include <utility>

#include "model/base_names.hpp"
#include "support/collecting_sink.hpp"
#include "support/quote.hpp"

namespace morvek::tasks {

Checker::Checker(std::shared_ptr<Platform> platform, std::shared_ptr<Executor> exec)
    : platform(std::move(platform)), exec(std::move(exec)) {}

std::shared_ptr<Checker> NewChecker(std::shared_ptr<Platform> platform,
                                    std::shared_ptr<Executor> exec) {
  return std::make_shared<Checker>(std::move(platform), std::move(exec));
}

CheckResult Checker::IsAvailable(const CancelToken& token, const std::string& tool,
                                 const std::string& checkCommand) {
  CheckResult result;
  // The lookup runs even when a check command will decide, so Path can be set while Available is
  // false, or empty while it is true.
  result.Path = lookPath(tool);
  if (checkCommand.empty()) {
    result.Available = !result.Path.empty();
    return result;
  }

  auto stdoutBuffer = std::make_shared<CollectingSink>();
  const Result<ExecResult> ran =
      exec->Execute(token, checkCommand, ExecOpts{.Stdout = stdoutBuffer});
  // A command that could not be run and one that exits nonzero both leave Available false and drop
  // what was printed: `echo partial; exit 1` gives an empty Output.
  if (ran && ran->ExitCode == 0) {
    result.Available = true;
    result.Output = stdoutBuffer->text();
  }
  return result;
}

Result<void> Checker::Install(const CancelToken& token, const std::string& tool,
                              std::shared_ptr<OutputSink> stdoutSink,
                              std::shared_ptr<OutputSink> stderrSink, const ToolDef& def) {
  return runInstall(token, tool, std::move(stdoutSink), std::move(stderrSink), def, false);
}

Result<void> Checker::InstallFallback(const CancelToken& token, const std::string& tool,
                                      std::shared_ptr<OutputSink> stdoutSink,
                                      std::shared_ptr<OutputSink> stderrSink, const ToolDef& def) {
  return runInstall(token, tool, std::move(stdoutSink), std::move(stderrSink), def, true);
}

Result<void> Checker::runInstall(const CancelToken& token, const std::string& tool,
                                 std::shared_ptr<OutputSink> stdoutSink,
                                 std::shared_ptr<OutputSink> stderrSink, const ToolDef& def,
                                 bool fallback) {
  const std::string_view what = fallback ? "fallback install command" : "install command";
  const std::optional<PlatformMap>& commands = fallback ? def.InstallFallback : def.Install;
  const std::string os = platform->OS();

  // Points into the map that def owns, so def must outlive the call; null covers both a missing
  // map and a map without this platform.
  const std::string* command = nullptr;
  if (commands) {
    if (const auto entry = commands->find(os); entry != commands->end()) command = &entry->second;
  }
  if (command == nullptr) {
    return fail(fmt::format("no {} for tool {} on platform {}", what, quote(tool), quote(os)));
  }

  ExecOpts opts{.Stdout = std::move(stdoutSink), .Stderr = std::move(stderrSink)};
  opts.Privileged = !fallback && def.Privileged;
  const Result<ExecResult> ran = exec->Execute(token, *command, std::move(opts));
  if (!ran) return fail(fmt::format("{} for {} failed", what, quote(tool)), ran.error());
  if (ran->ExitCode != 0) {
    return fail(fmt::format("{} for {} exited with code {}", what, quote(tool), ran->ExitCode));
  }
  return {};
}

}  // namespace morvek::tasks
