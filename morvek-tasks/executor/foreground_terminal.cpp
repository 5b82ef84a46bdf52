#include "executor/foreground_terminal.hpp"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

namespace morvek::tasks {
namespace {

std::mutex loanMutex;  // guards terminalLent
bool terminalLent = false;

// The controlling terminal when this process's group is its foreground group, else -1.
// tcgetpgrp answers only for the caller's controlling terminal.
int terminalWeHold() {
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO}) {
    if (::isatty(fd) && ::tcgetpgrp(fd) == ::getpgrp()) return fd;
  }
  return -1;
}

// Changing the foreground group or the modes from a background group raises SIGTTOU, which
// would stop this whole process; blocked in the calling thread it lets the change through.
class TerminalOutputSignalBlocked {
 public:
  TerminalOutputSignalBlocked() {
    sigset_t ttou;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    pthread_sigmask(SIG_BLOCK, &ttou, &previous_);
  }
  ~TerminalOutputSignalBlocked() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

 private:
  sigset_t previous_;
};

}  // namespace

std::unique_ptr<ForegroundTerminal> ForegroundTerminal::lendTo(pid_t group) {
  std::lock_guard guard(loanMutex);
  if (terminalLent) return nullptr;
  const int fd = terminalWeHold();
  termios modes{};
  if (fd < 0 || ::tcgetattr(fd, &modes) != 0) return nullptr;
  {
    TerminalOutputSignalBlocked blocked;
    if (::tcsetpgrp(fd, group) != 0) return nullptr;
  }
  terminalLent = true;
  // The command may have reached for the terminal before it was its own, and been stopped.
  ::kill(-group, SIGCONT);
  return std::unique_ptr<ForegroundTerminal>(new ForegroundTerminal(fd, group, modes));
}

ForegroundTerminal::ForegroundTerminal(int fd, pid_t group, const termios& modes)
    : fd_(fd), group_(group), modes_(modes) {}

ForegroundTerminal::~ForegroundTerminal() {
  giveBack(false);
}

void ForegroundTerminal::giveBack(bool restoreModes) {
  std::lock_guard guard(loanMutex);
  if (!lent_) return;
  lent_ = false;
  terminalLent = false;
  // Taken back only from the command's group, or from a group that is gone: a live group
  // that holds it now (our shell, after something else stopped us) keeps it.
  const pid_t foreground = ::tcgetpgrp(fd_);
  const bool foregroundAlive = foreground > 0 && (::kill(-foreground, 0) == 0 || errno == EPERM);
  if (foreground != group_ && (foreground <= 0 || foregroundAlive)) return;
  TerminalOutputSignalBlocked blocked;
  ::tcsetpgrp(fd_, ::getpgrp());
  if (restoreModes) ::tcsetattr(fd_, TCSADRAIN, &modes_);
}

void ForegroundTerminal::suspendWithCommand() {
  termios commandModes{};
  const bool haveCommandModes = ::tcgetattr(fd_, &commandModes) == 0;
  giveBack(true);
  // Our job stops here until its shell continues it. A group that no shell controls (an
  // orphaned one) is not stopped by the system, and the command just goes on.
  ::kill(0, SIGTSTP);
  {
    std::lock_guard guard(loanMutex);
    if (!terminalLent && ::tcgetpgrp(fd_) == ::getpgrp()) {  // resumed in the foreground
      TerminalOutputSignalBlocked blocked;
      if (haveCommandModes) ::tcsetattr(fd_, TCSADRAIN, &commandModes);
      if (::tcsetpgrp(fd_, group_) == 0) lent_ = terminalLent = true;
    }
  }
  ::kill(-group_, SIGCONT);
}

void ForegroundTerminal::commandKilled() {
  giveBack(true);
}

bool ForegroundTerminal::isKeyboardInterrupt(int signal) {
  return signal == SIGINT || signal == SIGQUIT;
}

}  // namespace morvek::tasks
