#include <fmt/format.h>
#include <fmt/ranges.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "executor/host.hpp"
#include "executor/terminal_script.hpp"
#include "model/base_names.hpp"
#include "support/build_platform.hpp"
#include "support/path_lookup.hpp"
#include "support/text.hpp"

namespace morvek::tasks {
namespace {

class LinuxHost final : public Host {
 public:
  Result<ExitStatus> runPrivilegedScript(const CancelToken& token,
                                         const std::string& scriptPath) override {
    // pkexec runs bash itself: no shell in between that could reinterpret the path. Without a
    // desktop agent it asks for the password on the terminal, which it is lent for that.
    return runProcess({.program = "pkexec",
                       .args = {"bash", scriptPath},
                       .newProcessGroup = true,
                       .foregroundTerminal = true},
                      token);
  }

  Result<void> openTerminal(const CancelToken& token, const std::string& shellLine) override {
    // The window is not bound to the token once open, but does not open after a cancel.
    if (token.cancelled()) return fail("failed to open a terminal window", ErrCancelled);
    std::vector<std::string> tried;
    for (const TerminalEmulator& emulator : linuxTerminalEmulators()) {
      tried.push_back(emulator.program);
      if (lookPath(emulator.program).empty()) continue;

      // Its command line names only the script: every user of the machine can read it.
      auto script = writeSelfRemovingScript(shellLine);
      if (!script) return fail("failed to open a terminal window", script.error());
      std::vector<std::string> args = emulator.argsBeforeCommand;
      args.insert(args.end(), {"bash", "-l", *script});
      // The window lives on its own, in a session of its own.
      if (auto started =
              startInOwnSession(reapers, {.program = emulator.program, .args = std::move(args)});
          !started) {
        ::unlink(script->c_str());
        return fail("failed to open a terminal window", started.error());
      }
      return {};
    }
    return fail(fmt::format(
        "failed to open a terminal window: no terminal emulator found on PATH (tried {})",
        fmt::join(tried, ", ")));
  }

  Result<void> openURL(const std::string& url) override {
    return startURLOpener(reapers, "xdg-open", url);
  }

 private:
  BackgroundThreads reapers;
};

}  // namespace

bool hasURLScheme(const std::string& text) {
  const size_t colon = text.find(':');
  return colon != std::string::npos && isUrlScheme(std::string_view(text).substr(0, colon));
}

Result<void> startInOwnSession(BackgroundThreads& reapers, SpawnSpec spec) {
  spec.newSession = true;
  std::shared_ptr<ChildProcess> child = MORVEK_TRY(ChildProcess::spawn(spec));
  reapers.start([child](std::stop_token stop) { (void)child->waitUnlessStopped(stop); });
  return {};
}

Result<void> startURLOpener(BackgroundThreads& reapers, const std::string& program,
                            const std::string& url) {
  if (!hasURLScheme(url)) return fail("failed to open URL: not a URL: " + url);
  MORVEK_TRY(startInOwnSession(reapers, {.program = program, .args = {url}}), "failed to open URL");
  return {};
}

const std::vector<TerminalEmulator>& linuxTerminalEmulators() {
  static const std::vector<TerminalEmulator> emulators = {
      {"x-terminal-emulator", {"-e"}},
      {"gnome-terminal", {"--"}},
      {"konsole", {"-e"}},
      {"xfce4-terminal", {"-x"}},
      {"mate-terminal", {"-x"}},
      {"kitty", {}},
      {"alacritty", {"-e"}},
      {"foot", {}},
      {"xterm", {"-e"}},
  };
  return emulators;
}

std::shared_ptr<Host> linuxHost() {
  return std::make_shared<LinuxHost>();
}

std::shared_ptr<Host> defaultHost() {
  if constexpr (buildPlatform() == "darwin") return darwinHost();
  return linuxHost();
}

}  // namespace morvek::tasks
