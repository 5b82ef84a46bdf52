#pragma once

#include <chrono>
#include <deque>

namespace morvek::app {

// Whether the window may load its page again after the page's process died: not after
// `limit` deaths within `period`, when reloading would only loop.
class CrashLimit {
 public:
  using Clock = std::chrono::steady_clock;

  explicit CrashLimit(int limit = 3, Clock::duration period = std::chrono::seconds(60))
      : limit_(limit), period_(period) {}

  // Records a death at `now`; true while the page may be loaded again.
  bool mayReload(Clock::time_point now);

 private:
  int limit_;
  Clock::duration period_;
  std::deque<Clock::time_point> recent_;  // the deaths within the period, oldest first
};

}  // namespace morvek::app
