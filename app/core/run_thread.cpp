#include "core/run_thread.hpp"

#include <string>
#include <utility>

namespace morvek::app {
namespace {

constexpr std::string_view kClosing = "the program is closing";

}  // namespace

base::Result<void> RunThread::start(std::string_view busyText, const SetUp& setUp) {
  base::CancelToken token;
  {
    std::lock_guard guard(mutex_);
    // A run started now would not be cancelled, and the closing window would wait for it.
    if (closing_) return base::fail(std::string(kClosing));
    if (cancel_) return base::fail(std::string(busyText));
    cancel_ = token;
  }
  base::Result<Task> task;
  try {
    task = setUp();
  } catch (...) {
    endRun();
    throw;
  }
  if (!task) {
    endRun();
    return base::fail(std::move(task).error());
  }

  std::lock_guard threadGuard(threadMutex_);
  {
    // Closing began during the set-up: its wait may be over already, so the task would
    // outlive it.
    std::lock_guard guard(mutex_);
    if (closing_) {
      cancel_.reset();
      return base::fail(std::string(kClosing));
    }
  }
  // The previous run is over (no start gets this far before it is): its task has returned
  // or is returning.
  if (thread_.joinable()) thread_.join();
  thread_ = std::jthread([this, token, task = std::move(*task)] {
    const LastWord lastWord = task(token);
    endRun();
    if (lastWord) lastWord();
  });
  return {};
}

base::Result<void> RunThread::cancel(std::string_view idleText) {
  std::lock_guard guard(mutex_);
  if (!cancel_) return base::fail(std::string(idleText));
  cancel_->cancel();
  return {};
}

void RunThread::beginClose() {
  std::lock_guard guard(mutex_);
  closing_ = true;
  if (cancel_) cancel_->cancel();
}

void RunThread::close() {
  beginClose();
  std::lock_guard threadGuard(threadMutex_);
  if (thread_.joinable()) thread_.join();
}

void RunThread::endRun() {
  std::lock_guard guard(mutex_);
  cancel_.reset();
}

}  // namespace morvek::app
