#include "shell/gtk/call_threads.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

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
  for (int i = 0; i < 200; ++i) {
    std::atomic<bool> ended = false;
    calls.start([&] {
      ++finished;
      ended = true;
    });
    ASSERT_TRUE(waitFor(ended));
  }
  // Once the 200 calls have ended, the next start joins them all: only the calls started
  // since are left, not all 200. (Bounded: a thread marks its call ended just after it.)
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  bool joined = false;
  while (!joined && std::chrono::steady_clock::now() < deadline) {
    calls.start([] {});
    joined = calls.size() <= 2;
    if (!joined) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(joined) << calls.size() << " threads left";
  calls.joinAll();
  EXPECT_EQ(finished, 200);
  EXPECT_EQ(calls.size(), 0u);
}

}  // namespace
}  // namespace morvek::app
