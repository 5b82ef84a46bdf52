#include "support/text.hpp"

#include <gtest/gtest.h>

namespace morvek::tasks {
namespace {

TEST(TextTest, CharacterClassesAreAsciiOnly) {
  // Bytes of UTF-8 sequences (é is C3 A9) are no letters, digits or spaces in any locale.
  for (const char c : std::string("\xc3\xa9\x85\xa0")) {
    EXPECT_FALSE(isAsciiLetter(c) || isAsciiDigit(c) || isAsciiSpace(c)) << int(c);
  }
  for (const char c : std::string(" \t\n\v\f\r")) EXPECT_TRUE(isAsciiSpace(c)) << int(c);
  EXPECT_FALSE(isAsciiSpace('\0'));
  EXPECT_TRUE(isAsciiAlphanumeric('z') && isAsciiAlphanumeric('Z') && isAsciiAlphanumeric('0'));
  EXPECT_FALSE(isAsciiAlphanumeric('_') || isAsciiAlphanumeric('@') || isAsciiAlphanumeric('['));
}

TEST(TextTest, TrimTakesOnlyTheGivenCharactersFromBothEnds) {
  EXPECT_EQ(trim("\t a b \r\n", " \t\r\n"), "a b");
  EXPECT_EQ(trim("\va\v", " \t"), "\va\v");
  EXPECT_EQ(trim(" \t ", " \t"), "");
  EXPECT_EQ(trimSpace("\v\f x y \f"), "x y");
}

TEST(TextTest, UrlSchemes) {
  struct Case {
    std::string_view scheme;
    bool valid;
  };
  for (const Case c : {Case{"https", true}, Case{"vscode-insiders", true}, Case{"a+b.c", true},
                       Case{"x1", true}, Case{"", false}, Case{"1x", false}, Case{"-x", false},
                       Case{"a b", false}, Case{"a_b", false}, Case{"caf\xc3\xa9", false}}) {
    EXPECT_EQ(isUrlScheme(c.scheme), c.valid) << c.scheme;
  }
}

}  // namespace
}  // namespace morvek::tasks
