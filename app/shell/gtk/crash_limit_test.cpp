/*
 * Feeds CrashLimit made-up death times, so the sliding minute is tested without waiting; each case
 * has a fresh limit and checks the answer to its last death.
 */
#include "shell/gtk/crash_limit.hpp"

#include <gtest/gtest.h>

namespace morvek::app {
namespace {

using namespace std::chrono_literals;

TEST(CrashLimit, StopsAtTheThirdDeathWithinAMinuteOnly) {
  const CrashLimit::Clock::time_point start{};
  struct Case {
    const char* name;
    std::vector<std::chrono::seconds> deaths;  // since start
    bool mayReloadAfterTheLast;
  };
  // The edge is exact: at 60 s the death at 0 s is 60 s old and drops out, leaving two; at 59 s it
  // still counts as the third.
  const Case cases[] = {
      {"one", {0s}, true},
      {"two quickly", {0s, 1s}, true},
      {"three quickly", {0s, 1s, 2s}, false},
      {"three within the minute", {0s, 30s, 59s}, false},
      {"the first one a minute before the third", {0s, 30s, 60s}, true},
      {"spread out", {0s, 61s, 122s, 183s}, true},
      {"the limit stays once reached", {0s, 1s, 2s, 3s}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CrashLimit limit;
    bool mayReload = true;
    for (auto death : c.deaths) mayReload = limit.mayReload(start + death);
    EXPECT_EQ(mayReload, c.mayReloadAfterTheLast);
  }
}

}  // namespace
}  // namespace morvek::app
