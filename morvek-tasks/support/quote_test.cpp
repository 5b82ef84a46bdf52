/*
 * Compares quote's output with literal expectations for plain text, escapes, malformed UTF-8 and
 * non-printable code points.
 */
#include "support/quote.hpp"

#include <gtest/gtest.h>

namespace morvek::base {
namespace {

TEST(QuoteTest, FollowsGoQuotingRules) {
  struct Case {
    std::string input;
    std::string expected;
  };
  // The explicit length of 5 keeps the embedded NUL, at which a plain literal would be cut off.
  // The malformed rows expect one \x escape per byte: the truncated E2 80 gives \xe2\x80, not a
  // single replacement character.
  const Case cases[] = {
      {"", R"("")"},
      {"plain", R"("plain")"},
      {R"(say "hi" \ bye)", R"("say \"hi\" \\ bye")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string("nul\0x", 5), R"("nul\x00x")"},
      {"\x1b[0m\x7f", R"("\x1b[0m\x7f")"},
      {"caf\xc3\xa9 \xe2\x80\x94 \xe6\x97\xa5\xf0\x9f\x99\x82",
       "\"caf\xc3\xa9 \xe2\x80\x94 \xe6\x97\xa5\xf0\x9f\x99\x82\""},
      {"bad\xff\xfe", R"("bad\xff\xfe")"},
      {"trunc\xe2\x80", R"("trunc\xe2\x80")"},
      {"overlong\xc0\xaf", R"("overlong\xc0\xaf")"},
      {"surrogate\xed\xa0\x80", R"("surrogate\xed\xa0\x80")"},
      {"nbsp\xc2\xa0", R"("nbsp\u00a0")"},      // a space other than U+0020
      {"zwsp\xe2\x80\x8b", R"("zwsp\u200b")"},  // format character
      {"c1\xc2\x85", R"("c1\u0085")"},          // C1 control
      {"bom\xef\xbb\xbf", R"("bom\ufeff")"},
      {"private\xf3\xb0\x80\x80", R"("private\U000f0000")"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(quote(c.input), c.expected) << "input: " << c.input;
  }
}

}  // namespace
}  // namespace morvek::base
