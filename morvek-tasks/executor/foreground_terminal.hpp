#pragma once

#include <sys/types.h>
#include <termios.h>

#include <memory>

namespace morvek::tasks {

// The controlling terminal lent to a foreground command, as a shell lends it to its foreground
// job. A command leads a process group of its own (so that cancelling stops all it started);
// without the loan that group is in the background, and the system stops it (SIGTTIN, SIGTTOU)
// as soon as it reads the terminal or changes its modes: a password prompt, stty. With the loan
// its group is the terminal's foreground group while it runs, and what is typed there (Ctrl-C,
// Ctrl-Z) reaches the command's whole group.
//
// The terminal is lent only while this process is the foreground of the controlling terminal
// that it has on standard input or output, and to one command at a time.
class ForegroundTerminal {
 public:
  // Makes `group` (a process group of this session, just started) the terminal's foreground
  // group and wakes it in case it already touched the terminal; none when there is no
  // terminal to lend.
  static std::unique_ptr<ForegroundTerminal> lendTo(pid_t group);

  // Takes the terminal back for this process's group.
  ~ForegroundTerminal();
  ForegroundTerminal(const ForegroundTerminal&) = delete;
  ForegroundTerminal& operator=(const ForegroundTerminal&) = delete;

  // The command was stopped from the keyboard (Ctrl-Z, SIGTSTP): this process's own job is
  // suspended the same way (as it would have been without the loan), and once resumed in the
  // foreground the command gets the terminal back; either way the command is continued.
  void suspendWithCommand();

  // The command was killed by a signal: the terminal comes back now, with the modes it had
  // before the command (a prompt killed with echo off would leave echo off).
  void commandKilled();

  // Whether a command killed by `signal` was interrupted from the keyboard (Ctrl-C, Ctrl-\):
  // without the loan the signal would have reached this process, so the caller acts on it
  // as on its own.
  static bool isKeyboardInterrupt(int signal);

 private:
  ForegroundTerminal(int fd, pid_t group, const termios& modes);
  void giveBack(bool restoreModes);

  const int fd_;       // standard input or output: the controlling terminal
  const pid_t group_;  // the command's process group
  termios modes_;      // the terminal's modes before the command
  bool lent_ = true;   // false once given back
};

}  // namespace morvek::tasks
