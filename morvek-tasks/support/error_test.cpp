/*
 * Pins down how errors are matched, compared and passed on: by sentinel identity through
 * wrappings, and through MORVEK_TRY with and without a context. Small Result functions stand in
 * for fallible steps.
 */
#include "support/error.hpp"

#include <gtest/gtest.h>

namespace morvek::base {
namespace {

const Error kSentinelA = Error::sentinel("a: failed");
const Error kSentinelB = Error::sentinel("b: failed");

TEST(ErrorTest, SentinelIsFoundThroughAnyNumberOfWrappings) {
  Error err = Error::wrap(kSentinelA, "a: failed: more");
  // The message is built from the old err before the assignment replaces it, and wrap copies the
  // cause, so err can safely become its own wrapper.
  for (int i = 0; i < 5; ++i) err = Error::wrap(err, "context: " + err.message());
  EXPECT_TRUE(is(err, kSentinelA));
  EXPECT_FALSE(is(err, kSentinelB));
  EXPECT_EQ(err.message(), "context: context: context: context: context: a: failed: more");
}

TEST(ErrorTest, SentinelIdentityIsNotItsText) {
  const Error lookalike = Error::sentinel("a: failed");
  EXPECT_FALSE(is(kSentinelA, lookalike));
  EXPECT_FALSE(kSentinelA == lookalike);
  EXPECT_FALSE(is(Error("a: failed"), kSentinelA));
  // A plain error is never a target.
  EXPECT_FALSE(is(Error("x"), Error("x")));
}

TEST(ErrorTest, CopiesOfASentinelCompareEqualToIt) {
  const Error copy = kSentinelA;
  EXPECT_TRUE(copy == kSentinelA);
  EXPECT_TRUE(is(copy, kSentinelA));
  // The wrapper has the same text but no identity of its own, so equality fails although is()
  // would find the sentinel.
  EXPECT_FALSE(Error::wrap(kSentinelA, kSentinelA.message()) == kSentinelA);
}

Result<int> failing() {
  return fail(kSentinelA);
}
Result<int> passing() {
  return 7;
}
Result<void> nothingWrong() {
  return {};
}

Result<int> addOneUnlessFailing(bool fails) {
  // Only the chosen branch is evaluated; when failing() runs, the macro returns from this whole
  // function, not just from the expression.
  const int value = fails ? MORVEK_TRY(failing(), "adding") : MORVEK_TRY(passing());
  MORVEK_TRY(nothingWrong());
  return value + 1;
}

TEST(ErrorTest, TryReturnsTheValueOrTheFailureWithItsContext) {
  EXPECT_EQ(addOneUnlessFailing(false), 8);
  const auto failed = addOneUnlessFailing(true);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "adding: a: failed");
  EXPECT_TRUE(is(failed.error(), kSentinelA));
  EXPECT_TRUE(is(Error::withContext("outer", failed.error()), kSentinelA));
}

}  // namespace
}  // namespace morvek::base
