#include <fmt/format.h>
#include <fmt/ranges.h>
#include <sys/wait.h>

#include <thread>

#include "executor/host.hpp"
#include "support/build_platform.hpp"
#include "support/path_lookup.hpp"
#include "support/text.hpp"

namespace morvek::tasks {
namespace {

class LinuxHost final : public Host {
 public:
  Result<ExitStatus> runPrivilegedScript(const CancelToken& token,
                                         const std::string& scriptPath) override {
    // pkexec runs bash itself: no shell in between that could reinterpret the path.
    return runProcess({.program = "pkexec", .args = {"bash", scriptPath}, .newProcessGroup = true},
                      token);
  }

  Result<void> openTerminal(const CancelToken&, const std::string& shellLine) override {
    std::vector<std::string> tried;
    for (const TerminalEmulator& emulator : linuxTerminalEmulators()) {
      tried.push_back(emulator.program);
      if (lookPath(emulator.program).empty()) continue;

      std::vector<std::string> args = emulator.argsBeforeCommand;
      args.insert(args.end(), {"bash", "-lc", shellLine});
      // The window lives on its own, in a session of its own; nobody waits for it but a
      // thread that reaps the emulator when it ends.
      auto child = ChildProcess::spawn(
          {.program = emulator.program, .args = std::move(args), .newSession = true});
      if (!child) {
        return fail(Error::wrap(child.error(),
                                "failed to open a terminal window: " + child.error().message()));
      }
      std::thread([child = *child] { (void)child->wait(); }).detach();
      return {};
    }
    return fail(fmt::format(
        "failed to open a terminal window: no terminal emulator found on PATH (tried {})",
        fmt::join(tried, ", ")));
  }

  Result<void> openURL(const std::string& url) override { return startURLOpener("xdg-open", url); }
};

}  // namespace

bool hasURLScheme(const std::string& text) {
  const size_t colon = text.find(':');
  return colon != std::string::npos && isUrlScheme(std::string_view(text).substr(0, colon));
}

Result<void> startURLOpener(const std::string& program, const std::string& url) {
  if (!hasURLScheme(url)) return fail("failed to open URL: not a URL: " + url);
  auto child = ChildProcess::spawn({.program = program, .args = {url}, .newSession = true});
  if (!child) {
    return fail(Error::wrap(child.error(), "failed to open URL: " + child.error().message()));
  }
  std::thread([child = *child] { (void)child->wait(); }).detach();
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
