#include "support/error.hpp"

#include <gtest/gtest.h>

namespace morvek::tasks {
namespace {

const Error kSentinelA = Error::sentinel("a: failed");
const Error kSentinelB = Error::sentinel("b: failed");

TEST(ErrorTest, SentinelIsFoundThroughAnyNumberOfWrappings) {
  Error err = Error::wrap(kSentinelA, "a: failed: more");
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
  EXPECT_FALSE(Error::wrap(kSentinelA, kSentinelA.message()) == kSentinelA);
}

}  // namespace
}  // namespace morvek::tasks
