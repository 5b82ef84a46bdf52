#pragma once

#include <memory>
#include <string>

#include "executor/process.hpp"
#include "model/base_names.hpp"
#include "support/background_threads.hpp"
#include "support/cancel.hpp"
#include "support/error.hpp"

namespace morvek::tasks {

// The host-specific ways of running a command with administrator rights and in a terminal
// window. Chosen by the build platform; tests use either with stand-in programs on PATH.
class Host {
 public:
  virtual ~Host() = default;

  // Runs `bash SCRIPT` with administrator rights after the system's password prompt and
  // waits for the launcher. A launcher that runs and exits (with any status, or by a
  // signal) is a status; an error means it could not be run at all.
  virtual Result<ExitStatus> runPrivilegedScript(const CancelToken& token,
                                                 const std::string& scriptPath) = 0;

  // Opens a new terminal window that runs `shellLine` in the user's shell. The error text
  // is complete ("failed to open ...: cause").
  virtual Result<void> openTerminal(const CancelToken& token, const std::string& shellLine) = 0;

  // Hands a URL to the system's handler for its scheme (the browser for http and https)
  // without waiting for it. Text that does not begin with a URL scheme is refused, so it
  // can never be read as an option or a file.
  virtual Result<void> openURL(const std::string& url) = 0;
};

// Whether text begins with a URL scheme and a colon ("https:", "cursor:").
bool hasURLScheme(const std::string& text);

// Starts a program in a session of its own (detached from ours) and leaves it running;
// a thread of `reapers` reaps it when it ends. The reapers' owner (the host) ending only
// stops the waiting: what the user opened stays open.
Result<void> startInOwnSession(BackgroundThreads& reapers, SpawnSpec spec);

// Starts `program url` with startInOwnSession; the opener programs (xdg-open, open) return
// once they have handed the URL on.
Result<void> startURLOpener(BackgroundThreads& reapers, const std::string& program,
                            const std::string& url);

// darwin: osascript "do shell script ... with administrator privileges", and Terminal
// driven through osascript.
std::shared_ptr<Host> darwinHost();
// linux: pkexec, and the user's terminal emulator.
std::shared_ptr<Host> linuxHost();
// The host of the platform the program was built for.
std::shared_ptr<Host> defaultHost();

// The AppleScript that runs the privileged script as the administrator.
std::string BuildPrivilegedOsascript(const std::string& scriptPath);

// The AppleScript that runs `shellLine` in a new Terminal window.
std::string openMacOSTerminalScript(const std::string& shellLine);

// The linux terminal emulators tried after x-terminal-emulator, in order, with the
// arguments that make each run a command.
struct TerminalEmulator {
  std::string program;
  std::vector<std::string> argsBeforeCommand;  // followed by: bash -lc LINE
};
const std::vector<TerminalEmulator>& linuxTerminalEmulators();

}  // namespace morvek::tasks
