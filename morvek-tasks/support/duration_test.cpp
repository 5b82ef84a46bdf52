/*
 * Checks parseDuration and formatDuration against tables of literal cases. Accepted texts are
 * compared by nanosecond count, malformed ones must yield an error, and each expected output of
 * the formatter must also parse back to its duration. Both ends of the signed 64-bit nanosecond
 * range are covered in both directions.
 */
#include "support/duration.hpp"

#include <gtest/gtest.h>

namespace morvek::base {
namespace {

using std::chrono::hours;
using std::chrono::microseconds;
using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::nanoseconds;
using std::chrono::seconds;

TEST(DurationTest, ParsesCompactForms) {
  struct Case {
    std::string text;
    Duration expected;
  };
  // Digits finer than a nanosecond are dropped: 0.1234567891s is 123456789.1 ns and must give
  // 123456789. The last two rows hit INT64_MAX and INT64_MIN exactly; the magnitude of the second
  // does not fit a signed 64-bit value until it is negated.
  const Case cases[] = {
      {"0", Duration(0)},
      {"+0", Duration(0)},
      {"-0", Duration(0)},
      {"0s", Duration(0)},
      {"500ms", milliseconds(500)},
      {"3s", seconds(3)},
      {"1m30s", seconds(90)},
      {"1.5h", minutes(90)},
      {"-1.5h", -minutes(90)},
      {".5s", milliseconds(500)},
      {"1.s", seconds(1)},
      {"250us", microseconds(250)},
      {"250\u00b5s", microseconds(250)},
      {"250\u03bcs", microseconds(250)},
      {"10ns", nanoseconds(10)},
      {"1h1m1s1ms1us1ns",
       hours(1) + minutes(1) + seconds(1) + milliseconds(1) + microseconds(1) + nanoseconds(1)},
      {"1.000000001s", seconds(1) + nanoseconds(1)},
      {"0.1234567891s", nanoseconds(123456789)},
      {"2562047h47m16.854775807s", nanoseconds(INT64_MAX)},
      {"-2562047h47m16.854775808s", nanoseconds(INT64_MIN)},
  };
  for (const Case& c : cases) {
    auto parsed = parseDuration(c.text);
    // A failed assertion leaves the test, so the dereference below never touches a Result without
    // a value.
    ASSERT_TRUE(parsed.has_value()) << c.text << ": " << parsed.error().message();
    EXPECT_EQ(parsed->count(), c.expected.count()) << c.text;
  }
}

TEST(DurationTest, RejectsMalformedText) {
  // The last two rows lie one nanosecond above INT64_MAX, once as a plain count and once spread
  // over units; the latter's digits are valid only behind a minus sign.
  const std::string cases[] = {"",
                               "soon",
                               "3",
                               "s",
                               "1x",
                               "-",
                               "1.5",
                               ".s",
                               "1 s",
                               "1S",
                               "3s 2m",
                               "1e3s",
                               "9223372036854775808ns",
                               "2562047h47m16.854775808s"};
  for (const std::string& text : cases) {
    EXPECT_FALSE(parseDuration(text).has_value()) << text;
  }
  EXPECT_EQ(parseDuration("soon").error().message(), R"(time: invalid duration "soon")");
  EXPECT_EQ(parseDuration("3").error().message(), R"(time: missing unit in duration "3")");
  EXPECT_EQ(parseDuration("3d").error().message(), R"(time: unknown unit "d" in duration "3d")");
}

TEST(DurationTest, FormatsLikeTheCompactForm) {
  struct Case {
    Duration duration;
    std::string expected;
  };
  const Case cases[] = {
      {Duration(0), "0s"},
      {nanoseconds(1), "1ns"},
      {nanoseconds(1500), "1.5\u00b5s"},
      {microseconds(1500), "1.5ms"},
      {milliseconds(500), "500ms"},
      {seconds(3), "3s"},
      {seconds(90), "1m30s"},
      {hours(2), "2h0m0s"},
      {hours(1) + minutes(2) + milliseconds(3500), "1h2m3.5s"},
      {-seconds(90), "-1m30s"},
      {-milliseconds(1), "-1ms"},
      {nanoseconds(INT64_MAX), "2562047h47m16.854775807s"},
      {nanoseconds(INT64_MIN), "-2562047h47m16.854775808s"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(formatDuration(c.duration), c.expected);
    // Parsing the expected text rather than the output keeps this check independent of a mismatch
    // above.
    auto reparsed = parseDuration(c.expected);
    ASSERT_TRUE(reparsed.has_value()) << c.expected;
    EXPECT_EQ(reparsed->count(), c.duration.count()) << c.expected;
  }
}

}  // namespace
}  // namespace morvek::base
