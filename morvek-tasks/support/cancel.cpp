/*
 * Builds cancellation from a chain of shared states, each wrapping a std::stop_source. cancel()
 * records a reason and requests stop; a callback registered on the parent's source repeats that
 * call in the child, and a deadline's timer thread makes it when time runs out. A child owns its
 * parent, while the parent reaches the child only through that callback, so dropping a child
 * unlinks it.
 */
#include "support/cancel.hpp"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace morvek::base {

const Error ErrCancelled = Error::sentinel("cancelled");

struct CancelToken::State {
  // Members are destroyed in reverse order: the timer thread and the link to the parent
  // go before the stop source they refer to.
  std::stop_source source;
  std::atomic<CancelReason> reason{CancelReason::None};
  std::shared_ptr<State> parent;  // a child keeps its ancestors alive
  std::optional<Clock::time_point> ownDeadline;
  std::optional<std::stop_callback<std::function<void()>>> parentLink;
  std::jthread deadlineTimer;

  void cancel(CancelReason why) {
    // Only the first reason is kept: a deadline passing after a plain cancel() leaves Cancelled.
    // It is stored before the stop request because the children's callbacks run inside
    // request_stop() and read it.
    CancelReason expected = CancelReason::None;
    reason.compare_exchange_strong(expected, why);
    source.request_stop();
  }

  void startTimer(Clock::time_point when) {
    deadlineTimer = std::jthread([this, when](std::stop_token shutdown) {
      std::mutex mutex;
      std::condition_variable_any wakeUp;
      // Taking the mutex keeps the notification from falling between the waiter's check of its
      // predicate and its going to sleep.
      std::stop_callback onCancel(source.get_token(), [&] {
        std::lock_guard guard(mutex);
        wakeUp.notify_all();
      });
      std::unique_lock lock(mutex);
      wakeUp.wait_until(lock, shutdown, when, [&] { return source.stop_requested(); });
      // Cancelling runs the stop callbacks, `onCancel` among them, which takes `mutex`.
      lock.unlock();
      // Destroying the state requests `shutdown` through the jthread, so the timer then ends
      // without cancelling.
      if (!shutdown.stop_requested() && !source.stop_requested()) {
        cancel(CancelReason::DeadlineExceeded);
      }
    });
  }
};

CancelToken::CancelToken() : state_(std::make_shared<State>()) {}

CancelToken CancelToken::child() const {
  auto state = std::make_shared<State>();
  state->parent = state_;
  State* raw = state.get();
  State* parent = state_.get();
  // If the parent is already cancelled, the callback runs right here and the child starts out
  // cancelled. Raw pointers suffice: `parent` is held by the state, and capturing a shared_ptr to
  // the state itself would make a cycle.
  state->parentLink.emplace(parent->source.get_token(),
                            std::function<void()>([raw, parent] { raw->cancel(parent->reason); }));
  return CancelToken(std::move(state));
}

CancelToken CancelToken::withDeadline(Clock::time_point when) const {
  CancelToken token = child();
  token.state_->ownDeadline = when;
  if (!token.cancelled()) token.state_->startTimer(when);
  return token;
}

CancelToken CancelToken::withTimeout(Duration timeout) const {
  return withDeadline(Clock::now() + timeout);
}

void CancelToken::cancel() const {
  state_->cancel(CancelReason::Cancelled);
}

bool CancelToken::cancelled() const {
  return state_->source.stop_requested();
}

CancelReason CancelToken::reason() const {
  // The reason is stored slightly before stop is requested, so it is withheld until cancelled()
  // holds.
  return cancelled() ? state_->reason.load() : CancelReason::None;
}

std::optional<CancelToken::Clock::time_point> CancelToken::deadline() const {
  std::optional<Clock::time_point> earliest;
  for (const State* state = state_.get(); state != nullptr; state = state->parent.get()) {
    if (state->ownDeadline && (!earliest || *state->ownDeadline < *earliest)) {
      earliest = state->ownDeadline;
    }
  }
  return earliest;
}

std::stop_token CancelToken::stopToken() const {
  return state_->source.get_token();
}

bool CancelToken::sleepFor(Duration duration) const {
  std::mutex mutex;
  std::condition_variable_any wakeUp;
  std::unique_lock lock(mutex);
  // The constant false predicate sends spurious wakeups back to waiting; only the timeout or a
  // stop ends it.
  wakeUp.wait_for(lock, stopToken(), duration, [] { return false; });
  return !cancelled();
}

}  // namespace morvek::base
