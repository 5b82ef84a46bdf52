/*
 * Runs macOS administrator prompts and Terminal windows by building AppleScript text and passing
 * it to osascript, and opens URLs with the open program. Text placed inside an AppleScript literal
 * is escaped first. The two osascript calls wait for the launcher to end; opening a URL does not
 * wait.
 */
#include <fmt/format.h>
#include <signal.h>
#include <unistd.h>

#include "executor/host.hpp"
#include "executor/shell_executor.hpp"
#include "executor/terminal_script.hpp"

namespace morvek::tasks {
namespace {

// Escapes text for the inside of an AppleScript string literal.
std::string appleScriptEscape(const std::string& text) {
  // Works in one pass, so an added backslash is not escaped again: a"b\c becomes a\"b\\c.
  std::string escaped;
  escaped.reserve(text.size());
  for (char c : text) {
    if (c == '\\' || c == '"') escaped.push_back('\\');
    escaped.push_back(c);
  }
  return escaped;
}

// The code field is a signal number when signaled is set, so 15 reads as "signal: terminated" then
// and as "exit status 15" otherwise.
std::string describeFailure(const ExitStatus& status) {
  if (!status.signaled) return fmt::format("exit status {}", status.code);
  switch (status.code) {
    case SIGKILL:
      return "signal: killed";
    case SIGTERM:
      return "signal: terminated";
    case SIGINT:
      return "signal: interrupt";
    case SIGHUP:
      return "signal: hangup";
    default:
      return fmt::format("signal: {}", status.code);
  }
}

class DarwinHost final : public Host {
 public:
  Result<ExitStatus> runPrivilegedScript(const CancelToken& token,
                                         const std::string& scriptPath) override {
    return runProcess({.program = "osascript",
                       .args = {"-e", BuildPrivilegedOsascript(scriptPath)},
                       .newProcessGroup = true},
                      token);
  }

  Result<void> openTerminal(const CancelToken& token, const std::string& shellLine) override {
    // Terminal's interactive shell sources the script, so the line still runs in that
    // shell, but what it types (and keeps in its history) names only the script.
    auto script = writeSelfRemovingScript(shellLine);
    if (!script) return fail("failed to open Terminal.app", script.error());
    // The path is quoted for the shell here and then escaped for AppleScript inside
    // openMacOSTerminalScript; the order matters because AppleScript undoes its layer first.
    auto status = runProcess({.program = "osascript",
                              .args = {"-e", openMacOSTerminalScript(". " + shellQuote(*script))},
                              .newProcessGroup = true},
                             token);
    // After a failed launch no shell is expected to source the script and remove it, so it is
    // deleted here. After a success it must stay, as the new window may not have read it yet.
    if (!status || status->signaled || status->code != 0) ::unlink(script->c_str());
    if (!status) return fail("failed to open Terminal.app", status.error());
    if (status->signaled || status->code != 0) {
      return fail("failed to open Terminal.app: " + describeFailure(*status));
    }
    return {};
  }

  Result<void> openURL(const std::string& url) override {
    return startURLOpener(reapers, "open", url);
  }

 private:
  BackgroundThreads reapers;
};

}  // namespace

std::string BuildPrivilegedOsascript(const std::string& scriptPath) {
  return fmt::format("do shell script \"bash '{}'\" with administrator privileges",
                     appleScriptEscape(scriptPath));
}

// `do script` without a target window opens a new one, and activate brings Terminal to the front.
std::string openMacOSTerminalScript(const std::string& shellLine) {
  return fmt::format("\ntell application \"Terminal\"\n\tdo script \"{}\"\n\tactivate\nend tell",
                     appleScriptEscape(shellLine));
}

std::shared_ptr<Host> darwinHost() {
  return std::make_shared<DarwinHost>();
}

}  // namespace morvek::tasks
