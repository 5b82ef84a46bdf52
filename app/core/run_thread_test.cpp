/*
 * Drives a RunThread with tasks whose length the test controls, and compares the answers as plain
 * texts. A held task signals that it has started, waits to be released or cancelled, and then
 * reports what its token said, so a test can act at a known point of a run. The waits have a time
 * limit, so that a missing signal shows as a failed expectation and not as a hang.
 */
#include "core/run_thread.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stdexcept>
#include <string>

#include "testing/eventually.hpp"

namespace morvek::app {
namespace {

using namespace std::chrono_literals;
using base::testing::eventually;

// An upper limit only: a wait ends as soon as its event happens.
constexpr auto kPatience = 60s;

// Success gets a text of its own, so one comparison checks both the outcome and the message.
std::string errorText(const base::Result<void>& result) {
  return result ? "<ok>" : result.error().message();
}

// A task that holds its run until the test releases it or, when it heeds cancellation, its
// token is cancelled (every wait bounded), and tells whether its token had been cancelled.
class HeldTask {
 public:
  explicit HeldTask(bool heedsCancel = true) : heedsCancel_(heedsCancel) {}

  RunThread::Task task() {
    // Captures this, so the object must outlive the run. It serves a single run, because its
    // promises can be set only once.
    return [this](const base::CancelToken& token) -> RunThread::LastWord {
      started_.set_value();
      const auto released = release_.get_future();
      // The token is polled, hence the short steps of 10 ms. The deadline ends the loop even if
      // the test never releases the task.
      while (!(heedsCancel_ && token.cancelled()) &&
             released.wait_for(10ms) != std::future_status::ready &&
             std::chrono::steady_clock::now() < deadline_) {
      }
      // Set before the task returns, so a test that sees this result may still find the run under
      // way for a moment.
      ended_.set_value(token.cancelled());
      return {};
    };
  }
  RunThread::SetUp setUp() {
    return [this]() -> base::Result<RunThread::Task> { return task(); };
  }

  // For one call per object, since a promise gives out its future once; the same goes for ended().
  bool waitStarted() {
    return started_.get_future().wait_for(kPatience) == std::future_status::ready;
  }
  void release() { release_.set_value(); }
  std::future<bool> ended() { return ended_.get_future(); }

 private:
  const bool heedsCancel_;
  // Counted from the object's construction, not from the start of its task.
  const std::chrono::steady_clock::time_point deadline_ =
      std::chrono::steady_clock::now() + kPatience;
  std::promise<void> started_;
  std::promise<void> release_;
  std::promise<bool> ended_;
};

// A set-up that must not be reached.
base::Result<RunThread::Task> unreachable() {
  ADD_FAILURE() << "the set-up ran";
  // A usable task all the same, so that the test goes on after the failure is recorded.
  return RunThread::Task([](const base::CancelToken&) { return RunThread::LastWord(); });
}

// In each test the tasks are made before the RunThread, whose end waits for them.

TEST(RunThreadTest, OneRunAtATimeUntilItsTaskReturns) {
  HeldTask first;
  HeldTask second;
  RunThread runs;
  EXPECT_EQ(errorText(runs.cancel("nothing runs")), "nothing runs");

  auto firstEnded = first.ended();
  ASSERT_EQ(errorText(runs.start("busy", first.setUp())), "<ok>");
  ASSERT_TRUE(first.waitStarted());
  // The refusal comes before the set-up is called, so nothing is prepared for a run that cannot
  // start.
  EXPECT_EQ(errorText(runs.start("busy", unreachable)), "busy");
  EXPECT_EQ(errorText(runs.cancel("nothing runs")), "<ok>");
  ASSERT_EQ(firstEnded.wait_for(kPatience), std::future_status::ready);
  EXPECT_TRUE(firstEnded.get()) << "the cancel reached the task";

  // Once the task has returned the run is over, and the next one has a token of its own.
  ASSERT_TRUE(eventually([&] { return !runs.cancel("nothing runs"); }, kPatience));
  auto secondEnded = second.ended();
  ASSERT_EQ(errorText(runs.start("busy", second.setUp())), "<ok>");
  ASSERT_TRUE(second.waitStarted());
  // This run ends by release alone, so an uncancelled token at its end shows that the first run's
  // cancel did not carry over.
  second.release();
  ASSERT_EQ(secondEnded.wait_for(kPatience), std::future_status::ready);
  EXPECT_FALSE(secondEnded.get());
}

TEST(RunThreadTest, TheLastWordIsSaidOnceTheRunIsOver) {
  // Whoever hears a run's completion may start the next run straight away.
  std::promise<std::string> heard;
  RunThread runs;
  ASSERT_EQ(errorText(runs.start("busy",
                                 [&]() -> base::Result<RunThread::Task> {
                                   return [&](const base::CancelToken&) -> RunThread::LastWord {
                                     // Said on the run's thread after endRun() has dropped the
                                     // token, so the cancel in it finds no run. The thread holds
                                     // no lock here, so calling back does not block.
                                     return [&] {
                                       heard.set_value(errorText(runs.cancel("nothing runs")));
                                     };
                                   };
                                 })),
            "<ok>");
  auto answer = heard.get_future();
  ASSERT_EQ(answer.wait_for(kPatience), std::future_status::ready);
  EXPECT_EQ(answer.get(), "nothing runs");
  // The answer arrives while the last word is still being said; joining waits for it to finish.
  runs.close();
}

TEST(RunThreadTest, TheRunIsUnderWayDuringItsSetUp) {
  HeldTask held;
  RunThread runs;
  auto ended = held.ended();
  ASSERT_EQ(errorText(runs.start("busy",
                                 [&]() -> base::Result<RunThread::Task> {
                                   // A nested call on the same thread: it can answer only because
                                   // start() has let go of its lock before the set-up runs.
                                   EXPECT_EQ(errorText(runs.start("busy", unreachable)), "busy");
                                   // The page may cancel while the platform is asked for a
                                   // token: the task starts cancelled.
                                   EXPECT_EQ(errorText(runs.cancel("nothing runs")), "<ok>");
                                   return held.task();
                                 })),
            "<ok>");
  ASSERT_EQ(ended.wait_for(kPatience), std::future_status::ready);
  // The token was cancelled before the thread existed, so the task's loop ended at its first
  // check.
  EXPECT_TRUE(ended.get());
}

TEST(RunThreadTest, ASetUpThatFailsGivesTheRunUp) {
  struct Case {
    std::string name;
    RunThread::SetUp setUp;
    std::string expected;
  };
  // One set-up returns its failure and the other throws. Both ways must drop the token, or every
  // later start would answer "busy".
  const Case cases[] = {
      {"fails", [] { return base::Result<RunThread::Task>(base::fail("not prepared")); },
       "not prepared"},
      {"throws",
       []() -> base::Result<RunThread::Task> { throw std::runtime_error("out of memory"); },
       "thrown: out of memory"},
  };
  HeldTask held;
  RunThread runs;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string answer;
    try {
      answer = errorText(runs.start("busy", c.setUp));
    } catch (const std::runtime_error& error) {
      // The prefix shows that the exception itself reached the caller and was not turned into a
      // returned failure.
      answer = std::string("thrown: ") + error.what();
    }
    EXPECT_EQ(answer, c.expected);
    EXPECT_EQ(errorText(runs.cancel("nothing runs")), "nothing runs");
  }
  // The next start runs.
  auto ended = held.ended();
  ASSERT_EQ(errorText(runs.start("busy", held.setUp())), "<ok>");
  // This may come before the task waits: the promise keeps the signal until it is asked for.
  held.release();
  EXPECT_EQ(ended.wait_for(kPatience), std::future_status::ready);
}

TEST(RunThreadTest, ClosingCancelsTheRunWaitsForItAndRefusesLaterStarts) {
  HeldTask held;
  RunThread runs;
  auto ended = held.ended();
  ASSERT_EQ(errorText(runs.start("busy", held.setUp())), "<ok>");
  ASSERT_TRUE(held.waitStarted());

  runs.close();
  // A wait of zero is meant: a longer one would hide a close() that returns too early.
  ASSERT_EQ(ended.wait_for(0s), std::future_status::ready) << "close() waited for the task";
  EXPECT_TRUE(ended.get());
  // Nothing is set up afterwards.
  EXPECT_EQ(errorText(runs.start("busy", unreachable)), "the program is closing");
  // A run ended by closing goes through endRun() like any other, so no token is left behind.
  EXPECT_EQ(errorText(runs.cancel("nothing runs")), "nothing runs");
}

TEST(RunThreadTest, ClosingWinsOverTheRunUnderWay) {
  // Ignoring its token keeps the run under way after beginClose(), so the next start has two
  // reasons to be refused; closing is checked first.
  HeldTask stubborn(/*heedsCancel=*/false);
  RunThread runs;
  ASSERT_EQ(errorText(runs.start("busy", stubborn.setUp())), "<ok>");
  ASSERT_TRUE(stubborn.waitStarted());
  runs.beginClose();
  EXPECT_EQ(errorText(runs.start("busy", unreachable)), "the program is closing");
  // Without this, close() would wait until the task's own deadline.
  stubborn.release();
  runs.close();
}

TEST(RunThreadTest, ClosingDuringTheSetUpStartsNoTask) {
  bool ran = false;
  RunThread runs;
  EXPECT_EQ(errorText(runs.start("busy",
                                 [&]() -> base::Result<RunThread::Task> {
                                   // The window closes while the platform is asked for a
                                   // token; its wait may be over before the set-up is.
                                   runs.close();
                                   // The close() above found no thread to join and returned, so
                                   // start() has to look at closing_ again before it creates one.
                                   return RunThread::Task([&](const base::CancelToken&) {
                                     ran = true;
                                     return RunThread::LastWord();
                                   });
                                 })),
            "the program is closing");
  // Closing a second time is allowed. It would join a thread had one been started, so ran can be
  // read without a race.
  runs.close();
  EXPECT_FALSE(ran);
  // The late refusal drops the token too, although no task ever ran.
  EXPECT_EQ(errorText(runs.cancel("nothing runs")), "nothing runs");
}

}  // namespace
}  // namespace morvek::app
