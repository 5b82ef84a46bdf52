/*
 * Counts deaths in a sliding window; the entry just pushed stops the trimming loop.
 */
#include "shell/gtk/crash_limit.hpp"

namespace morvek::app {

bool CrashLimit::mayReload(Clock::time_point now) {
  recent_.push_back(now);
  while (now - recent_.front() >= period_) recent_.pop_front();
  return static_cast<int>(recent_.size()) < limit_;
}

}  // namespace morvek::app
