#include "toolcheck/checker.hpp"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <utility>

#include "support/environment.hpp"
#include "support/quote.hpp"
#include "toolcheck/binpath.hpp"

namespace morvek::tasks {

void safeBuffer::Write(std::string_view bytes) {
  std::lock_guard guard(mu);
  buf.append(bytes);
}

std::string safeBuffer::String() const {
  std::lock_guard guard(mu);
  return buf;
}

namespace {

bool isExecutableFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::string lookPath(const std::string& name) {
  if (name.empty()) return "";
  if (name.find('/') != std::string::npos) return isExecutableFile(name) ? name : "";
  // Read at call time: an install step may just have put a directory on PATH.
  const std::string path = environment::get("PATH").value_or("");
  if (path.empty()) return "";
  std::string_view rest(path);
  while (true) {
    const size_t colon = rest.find(':');
    const std::string_view dir = rest.substr(0, colon);
    std::string candidate = lexicalJoin(dir.empty() ? "." : dir, name);
    // A relative entry may clean down to the bare name, which would be looked up on PATH
    // again when run; "./name" names the file itself.
    if (candidate.find('/') == std::string::npos) candidate = "./" + candidate;
    if (isExecutableFile(candidate)) return candidate;
    if (colon == std::string_view::npos) return "";
    rest.remove_prefix(colon + 1);
  }
}

Checker::Checker(std::shared_ptr<Platform> platform, std::shared_ptr<Executor> exec)
    : platform(std::move(platform)), exec(std::move(exec)) {}

std::shared_ptr<Checker> NewChecker(std::shared_ptr<Platform> platform,
                                    std::shared_ptr<Executor> exec) {
  return std::make_shared<Checker>(std::move(platform), std::move(exec));
}

CheckResult Checker::IsAvailable(const CancelToken& token, const std::string& tool,
                                 const std::string& checkCommand) {
  CheckResult result;
  result.Path = lookPath(tool);
  if (checkCommand.empty()) {
    result.Available = !result.Path.empty();
    return result;
  }

  auto stdoutBuffer = std::make_shared<safeBuffer>();
  const Result<ExecResult> ran =
      exec->Execute(token, checkCommand, ExecOpts{.Stdout = stdoutBuffer});
  if (ran && ran->ExitCode == 0) {
    result.Available = true;
    result.Output = stdoutBuffer->String();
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
  if (!ran) {
    return fail(Error::wrap(ran.error(), fmt::format("{} for {} failed: {}", what, quote(tool),
                                                     ran.error().message())));
  }
  if (ran->ExitCode != 0) {
    return fail(fmt::format("{} for {} exited with code {}", what, quote(tool), ran->ExitCode));
  }
  return {};
}

}  // namespace morvek::tasks
