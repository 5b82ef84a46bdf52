#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "executor/foreground_terminal.hpp"
#include "model/base_names.hpp"
#include "support/cancel.hpp"
#include "support/error.hpp"
#include "support/output_sink.hpp"

namespace morvek::tasks {

// How a process ended: an exit status, or a signal.
struct ExitStatus {
  bool signaled = false;
  int code = 0;  // the exit status, or the signal number when signaled
  // Stopped by its token (or stop()) while it ran, whatever status it then gave: a command
  // that answers SIGTERM with exit 0 did not succeed.
  bool cancelled = false;
  // The exit code as commands report it: the status, or -1 for a signal or a cancel.
  int exitCode() const { return signaled || cancelled ? -1 : code; }
};

struct SpawnSpec {
  std::string program;                          // a path, or a name looked up on PATH
  std::vector<std::string> args;                // after the program name
  std::optional<std::vector<std::string>> env;  // the complete environment; none: inherit
  std::string dir;                              // working directory; empty: inherit
  bool newProcessGroup = false;                 // the child leads a new process group
  bool newSession = false;                      // the child leads a new session (detached from us)
  // With newProcessGroup: the group is lent the controlling terminal while the child runs (see
  // ForegroundTerminal), so that it can use the terminal as a shell's foreground job can.
  bool foregroundTerminal = false;
  std::shared_ptr<OutputSink> stdoutSink;  // none: the null device
  std::shared_ptr<OutputSink> stderrSink;  // none: the null device
  std::string* captureStdout = nullptr;    // alternatively collect standard output here
  std::optional<std::string> stdinText;    // standard input (small texts); none: the null device
};

// A started child process with its output copied into sinks by a thread of its own.
// Standard input is the null device, or a short text given in the SpawnSpec. The child inherits
// no descriptor but its three standard streams (pipes are created close-on-exec, so that no
// other child inherits them either), and starts with default signal dispositions.
//
// Cancellation: when the bound token fires, the child's process group (the child alone
// when it leads none) gets SIGTERM, and SIGKILL after `killGrace` if the group still has
// members or the output is still open. The grace is kept by a thread of this object's own,
// which its destruction waits for: a process stopped so is gone once its object is.
class ChildProcess {
 public:
  static Result<std::shared_ptr<ChildProcess>> spawn(const SpawnSpec& spec);
  // spawn and bindTo; nothing is started when the token is cancelled already (ErrCancelled).
  static Result<std::shared_ptr<ChildProcess>> start(const SpawnSpec& spec,
                                                     const CancelToken& token, Duration killGrace);

  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }

  // Ties the process to `token` (see above). Call once, right after spawn.
  void bindTo(const CancelToken& token, Duration killGrace);

  // Waits until the process has exited and its output has been copied completely (every
  // holder of the output pipes has closed them). Once the token has fired, output that
  // stays open past the kill (a descendant outside the group) is abandoned. Call once.
  //
  // A process lent the terminal gives it back here. When it was interrupted from the keyboard
  // (Ctrl-C), the interrupt is this process's own: the bound token is cancelled (so that what
  // the command was part of stops, as it would without the loan) and the signal is passed on
  // to this process.
  Result<ExitStatus> wait();

  // For a process started without output pipes: waits until it has exited and reaps it,
  // or gives up as soon as `stop` is requested, leaving it running (none then). Call once,
  // instead of wait(). A process given up on stays unreaped until this program ends.
  std::optional<Result<ExitStatus>> waitUnlessStopped(std::stop_token stop);

  // Sends `signal` to the process group (or the process) unless it has finished.
  void signalGroup(int signal);

  // Stops the process as a fired token does (see above) and returns at once. Safe from
  // any thread, any number of times; the first call counts.
  void stop(Duration killGrace);

 private:
  explicit ChildProcess(const SpawnSpec& spec);
  void copyOutput();
  void terminate(Duration killGrace);
  void stopCopying();
  Result<ExitStatus> finishWait(pid_t result, int status, int waitError);

  pid_t pid_ = -1;
  bool leadsGroup_ = false;
  std::shared_ptr<OutputSink> stdoutSink_;
  std::shared_ptr<OutputSink> stderrSink_;
  std::string* captureStdout_ = nullptr;
  int stdoutPipe_ = -1;  // read ends, owned by the copying thread once it runs
  int stderrPipe_ = -1;
  int wakeFd_ = -1;       // read end of a pipe that tells the copying thread to give up
  int wakeWriteFd_ = -1;  // its write end

  std::mutex mutex_;  // guards the flags below
  std::condition_variable changed_;
  bool reaped_ = false;
  bool outputDone_ = false;
  bool finished_ = false;
  bool cancelled_ = false;  // signalled by terminate() before it was reaped
  std::optional<CancelToken::Clock::time_point> abandonOutputAt_;

  std::unique_ptr<ForegroundTerminal> terminal_;  // while lent; used by wait() only
  std::optional<CancelToken> boundToken_;         // set once by bindTo

  std::jthread copier_;

  std::mutex terminatorMutex_;  // guards terminator_
  std::jthread terminator_;     // sends SIGTERM, keeps the grace, sends SIGKILL; see stop()

  std::optional<std::stop_callback<std::function<void()>>> cancelLink_;  // destroyed first
};

// Runs a program to its end with null standard streams (or captured standard output),
// bound to `token`; the convenience form of start + wait.
Result<ExitStatus> runProcess(const SpawnSpec& spec, const CancelToken& token,
                              Duration killGrace = std::chrono::seconds(2));

// The current process environment as NAME=VALUE texts.
std::vector<std::string> currentEnvironment();

}  // namespace morvek::tasks
