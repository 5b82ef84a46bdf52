#include "shell/gtk/call_threads.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>

namespace morvek::app {
namespace {

using namespace std::chrono_literals;

// Waits until `flag` is set; false after 30 s.
bool waitFor(const std::atomic<bool>& flag) {
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!flag) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

TEST(CallThreadsTest, DestroyingWaitsForTheCallsStillRunning) {
  std::atomic<bool> release = false;
  std::atomic<int> finished = 0;
  {
    CallThreads calls;
    for (int i = 0; i < 3; ++i) {
      calls.start([&] {
        EXPECT_TRUE(waitFor(release));
        std::this_thread::sleep_for(20ms);  // still busy when the owner goes
        ++finished;
      });
    }
    release = true;
  }
  EXPECT_EQ(finished, 3);
}

TEST(CallThreadsTest, JoiningTurnsTheWaitersWorkUntilEveryCallHasEnded) {
  // Calls that wait for something only the joining thread does, as answers wait for the
  // main loop.
  std::atomic<bool> turned = false;
  std::atomic<int> finished = 0;
  CallThreads calls;
  for (int i = 0; i < 3; ++i) {
    calls.start([&] {
      EXPECT_TRUE(waitFor(turned));
      ++finished;
    });
  }
  calls.joinAll([&] { turned = true; });
  EXPECT_EQ(finished, 3);
  EXPECT_EQ(calls.size(), 0u);
}

TEST(CallThreadsTest, EndedCallsAreJoinedAsNewOnesStart) {
  CallThreads calls;
  std::atomic<int> finished = 0;
  std::size_t most = 0;
  for (int i = 0; i < 200; ++i) {
    std::atomic<bool> ended = false;
    calls.start([&] {
      ++finished;
      ended = true;
    });
    ASSERT_TRUE(waitFor(ended));
    most = std::max(most, calls.size());
  }
  // One after the other: each start joins those that ended before it, so only the last
  // few are ever left over, not all 200.
  EXPECT_LT(most, 20u);
  calls.joinAll();
  EXPECT_EQ(finished, 200);
  EXPECT_EQ(calls.size(), 0u);
}

}  // namespace
}  // namespace morvek::app
