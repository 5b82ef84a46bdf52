#include "support/background_threads.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "testing/eventually.hpp"

namespace morvek::base {
namespace {

using namespace std::chrono_literals;

// Waits for the thread's stop, or `limit` at most, so that a fault fails instead of hanging;
// true when the stop came.
bool waitForStop(std::stop_token stop, std::chrono::milliseconds limit = 30s) {
  std::mutex mutex;
  std::condition_variable_any wakeUp;
  std::unique_lock lock(mutex);
  return wakeUp.wait_for(lock, stop, limit, [] { return false; }) || stop.stop_requested();
}

TEST(BackgroundThreadsTest, TheOwnersEndStopsEveryThreadAndWaitsForIt) {
  std::atomic<int> stopped = 0;
  std::atomic<int> finished = 0;
  std::optional<BackgroundThreads> threads(std::in_place);
  for (int i = 0; i < 3; ++i) {
    threads->start([&](std::stop_token stop) {
      if (waitForStop(stop)) ++stopped;
      // Slow to wind down: the owner must still wait.
      std::this_thread::sleep_for(50ms);
      ++finished;
    });
  }
  EXPECT_EQ(threads->running(), 3u);
  threads.reset();
  EXPECT_EQ(stopped, 3);
  EXPECT_EQ(finished, 3);
}

TEST(BackgroundThreadsTest, JoinAllWaitsForThreadsStartedWhileItJoins) {
  BackgroundThreads threads;
  std::atomic<bool> followUpDone = false;
  threads.start([&](std::stop_token stop) {
    waitForStop(stop);
    // Winding down starts one more thread in the same registry.
    threads.start([&](std::stop_token) {
      std::this_thread::sleep_for(50ms);
      followUpDone = true;
    });
  });
  threads.joinAll();
  EXPECT_TRUE(followUpDone);
  EXPECT_EQ(threads.running(), 0u);
}

TEST(BackgroundThreadsTest, ThreadsThatEndedNoLongerCount) {
  BackgroundThreads threads;
  for (int i = 0; i < 5; ++i) threads.start([](std::stop_token) {});
  EXPECT_TRUE(testing::eventually([&] { return threads.running() == 0; }));

  threads.start([](std::stop_token stop) { waitForStop(stop); });
  EXPECT_EQ(threads.running(), 1u);
  threads.joinAll();
  EXPECT_EQ(threads.running(), 0u);
}

}  // namespace
}  // namespace morvek::base
