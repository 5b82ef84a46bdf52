#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

#include "support/cancel.hpp"
#include "support/error.hpp"

namespace morvek::app {

// One run at a time of a concern, on a thread of its own: whether a run is under way, its
// cancellation, and the end of runs when the program closes.
//
// A run is under way from a successful start until its task has returned. The task's last
// word (its completion event) is said after that, so whoever hears it may start the next
// run at once. Closing cancels
// the run under way and refuses every later start, so that nothing a task uses (the window
// above all) goes away under it.
class RunThread {
 public:
  // What the task says once its run is over; may be empty.
  using LastWord = std::function<void()>;
  // What runs on the thread; the token is cancelled by cancel() and by closing.
  using Task = std::function<LastWord(const base::CancelToken&)>;
  // Work on the caller's thread once the run counts as under way, giving the task.
  using SetUp = std::function<base::Result<Task>()>;

  RunThread() = default;
  ~RunThread() { close(); }
  RunThread(const RunThread&) = delete;
  RunThread& operator=(const RunThread&) = delete;

  // Starts a run. Fails with "the program is closing" once closing has begun, and with
  // `busyText` while a run is under way. Otherwise the run counts as under way at once (a
  // second start fails, a cancel reaches it) while `setUp` runs on the caller's thread,
  // outside any lock: it may ask the platform for something. Should it fail or throw, the
  // run is given up and its failure is the answer; otherwise its task runs on the thread.
  base::Result<void> start(std::string_view busyText, const SetUp& setUp);

  // Cancels the run under way (its task still reports its end as usual); fails with
  // `idleText` when there is none.
  base::Result<void> cancel(std::string_view idleText);

  // Refuses every later start and cancels the run under way, without waiting for it.
  void beginClose();
  // beginClose, then waits until the thread has ended.
  void close();

 private:
  // The run is over: the next start may begin.
  void endRun();

  std::mutex mutex_;  // guards closing_ and cancel_
  bool closing_ = false;
  std::optional<base::CancelToken> cancel_;  // set exactly while a run is under way

  // Held while the thread is started or joined; taken before mutex_ when both are held.
  // The task takes only mutex_, at its end, so joining under this one cannot block it.
  std::mutex threadMutex_;  // guards thread_
  std::jthread thread_;
};

}  // namespace morvek::app
