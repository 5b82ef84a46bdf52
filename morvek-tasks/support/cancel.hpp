#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <stop_token>

#include "support/duration.hpp"
#include "support/error.hpp"

namespace morvek::base {

enum class CancelReason { None, Cancelled, DeadlineExceeded };

// The failure of work refused or stopped because its token was cancelled ("cancelled").
extern const Error ErrCancelled;

// A cancellation token in the manner of a request context: cancelling a token cancels
// every child made from it; a token with a deadline cancels itself when the deadline
// passes. Copies share one state. Every blocking wait in the engine takes a token and
// wakes when it is cancelled (through stopToken() and std::stop_callback).
class CancelToken {
 public:
  using Clock = std::chrono::steady_clock;

  // A new root token, cancelled only by cancel().
  CancelToken();

  // A token cancelled when this one is, or by its own cancel().
  CancelToken child() const;
  // A child that also cancels itself at `deadline` (reason DeadlineExceeded).
  CancelToken withDeadline(Clock::time_point deadline) const;
  CancelToken withTimeout(Duration timeout) const;

  void cancel() const;
  bool cancelled() const;
  // Why the token was cancelled; None while it is not.
  CancelReason reason() const;
  // The earliest deadline of this token and its ancestors.
  std::optional<Clock::time_point> deadline() const;
  std::stop_token stopToken() const;

  // Sleeps for `duration` or until the token is cancelled; true when the full time passed.
  bool sleepFor(Duration duration) const;

 private:
  struct State;
  explicit CancelToken(std::shared_ptr<State> state) : state_(std::move(state)) {}

  std::shared_ptr<State> state_;
};

}  // namespace morvek::base
