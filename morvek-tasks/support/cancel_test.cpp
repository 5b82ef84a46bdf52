/*
 * Exercises token trees: which way cancellation and its reason travel, how deadlines combine, and
 * what ends a sleep or a timer. The long timeouts are never waited out; a test ends quickly
 * because a cancellation, a short deadline or the token's destruction cuts the wait short.
 */
#include "support/cancel.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace morvek::base {
namespace {

using namespace std::chrono_literals;

TEST(CancelTokenTest, CancellingAParentCancelsEveryDescendantButNotTheParentsParent) {
  CancelToken root;
  CancelToken parent = root.child();
  CancelToken child = parent.child();
  CancelToken grandchild = child.child();
  parent.cancel();
  EXPECT_TRUE(child.cancelled());
  EXPECT_TRUE(grandchild.cancelled());
  EXPECT_EQ(grandchild.reason(), CancelReason::Cancelled);
  EXPECT_FALSE(root.cancelled());
  EXPECT_EQ(root.reason(), CancelReason::None);
}

TEST(CancelTokenTest, CancellingAChildLeavesTheParentRunning) {
  CancelToken parent;
  CancelToken child = parent.child();
  child.cancel();
  EXPECT_TRUE(child.cancelled());
  EXPECT_FALSE(parent.cancelled());
}

TEST(CancelTokenTest, AChildOfACancelledTokenStartsCancelled) {
  CancelToken parent;
  parent.cancel();
  EXPECT_TRUE(parent.child().cancelled());
  EXPECT_TRUE(parent.withTimeout(1h).cancelled());
  // The reason comes from the parent, as its cancellation reached the new token before any timer
  // could start.
  EXPECT_EQ(parent.withTimeout(1h).reason(), CancelReason::Cancelled);
}

TEST(CancelTokenTest, DeadlineCancelsTheTokenAndItsChildrenWithItsReason) {
  CancelToken root;
  CancelToken limited = root.withTimeout(20ms);
  CancelToken child = limited.child();
  std::atomic<bool> callbackRan = false;
  std::stop_callback callback(child.stopToken(), [&] { callbackRan = true; });
  EXPECT_FALSE(child.sleepFor(10s));  // woken by the deadline, long before 10 s
  EXPECT_TRUE(callbackRan);
  EXPECT_EQ(limited.reason(), CancelReason::DeadlineExceeded);
  EXPECT_EQ(child.reason(), CancelReason::DeadlineExceeded);
  EXPECT_FALSE(root.cancelled());
}

TEST(CancelTokenTest, DeadlineIsTheEarliestOfTheChain) {
  CancelToken root;
  const auto soon = CancelToken::Clock::now() + 1h;
  CancelToken outer = root.withDeadline(soon);
  // Its own deadline lies about five hours off, but the parent's one-hour limit comes first, so
  // deadline() must report `soon`.
  CancelToken inner = outer.withTimeout(5h);
  EXPECT_FALSE(root.deadline().has_value());
  ASSERT_TRUE(inner.deadline().has_value());
  EXPECT_EQ(*inner.deadline(), soon);
}

TEST(CancelTokenTest, SleepEndsEarlyWhenCancelledFromAnotherThread) {
  CancelToken token;
  // Declared after `token`, so the thread is joined before the token it refers to is destroyed.
  std::jthread canceller([&] {
    std::this_thread::sleep_for(10ms);
    token.cancel();
  });
  EXPECT_FALSE(token.sleepFor(10s));
  EXPECT_TRUE(CancelToken().sleepFor(1ms));
}

TEST(CancelTokenTest, DestroyingAnUnfiredDeadlineTokenDoesNotCancelSharedStopTokens) {
  std::stop_token observed;
  {
    // The temporary root token goes at the end of this statement; its state lives on as the parent
    // of `limited`.
    CancelToken limited = CancelToken().withTimeout(1h);
    // The stop token outlives the CancelToken. Leaving the block ends the timer thread through its
    // own shutdown token, which must neither show up as a cancellation here nor take the hour.
    observed = limited.stopToken();
  }
  EXPECT_FALSE(observed.stop_requested());
}

}  // namespace
}  // namespace morvek::base
