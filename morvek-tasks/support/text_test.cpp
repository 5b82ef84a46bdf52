#include "support/text.hpp"

#include <gtest/gtest.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>

namespace morvek::base {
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
}

TEST(TextTest, TrimSpaceTakesUnicodeWhiteSpaceFromBothEnds) {
  struct Case {
    std::string_view text, expected;
  };
  const Case cases[] = {
      {"\v\f x y \f", "x y"},
      {"\u00a0\u00a0", ""},                      // no-break spaces
      {"\u3000\u2003word\u0085\u2029", "word"},  // ideographic, em space, NEL, paragraph
      {"\u00a0a\u00a0b\u00a0", "a\u00a0b"},      // inside stays
      {"\u200bzero width\u200b", "\u200bzero width\u200b"},  // not white space
      {"  x\xc2", "x\xc2"},               // a cut sequence at the end is text, not space
      {"\xa0x\xa0", "\xa0x\xa0"},         // so is a lone continuation byte
      {" \t\u00a0\r x\n\u3000 \t", "x"},  // ASCII and other white space mixed
      {"\x1c x \x1f", "\x1c x \x1f"},     // separators are not white space
  };
  for (const Case& c : cases) {
    EXPECT_EQ(trimSpace(c.text), c.expected) << ::testing::PrintToString(std::string(c.text));
  }
}

TEST(TextTest, FoldCaseComparesWithoutRegardToLetterCase) {
  struct Case {
    std::string_view a, b;
  };
  const Case same[] = {
      {"ETIMEDOUT", "etimedout"},
      {"\u00c9CHEC", "\u00e9chec"},      // É, é
      {"STRASSE", "stra\u00dfe"},        // ß folds to ss
      {"\u212a", "k"},                   // Kelvin sign
      {"\u039f\u03a3", "\u03bf\u03c2"},  // final sigma
  };
  for (const Case& c : same) EXPECT_EQ(foldCase(c.a), foldCase(c.b)) << c.a << " / " << c.b;
  EXPECT_NE(foldCase("\u00e9chec"), foldCase("echec"));
  EXPECT_EQ(foldCase("a\xff"
                     "b"),
            "a\ufffdb");  // ill-formed bytes stand for themselves as U+FFFD
}

// The folding decides most characters without the Unicode tables' full folding: for every
// character, alone and between other text, and for ill-formed bytes, it must give what ICU's
// folding of the whole text gives.
TEST(TextTest, FoldCaseAgreesWithIcuOnEveryCharacter) {
  const auto icuFolded = [](std::string_view text) {
    std::string folded;
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
        .foldCase()
        .toUTF8String(folded);
    return folded;
  };
  std::string every;
  for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
    if (U_IS_SURROGATE(c)) continue;
    std::string character;
    icu::UnicodeString(c).toUTF8String(character);
    ASSERT_EQ(foldCase(character), icuFolded(character)) << "U+" << std::hex << c;
    every += character;
  }
  EXPECT_EQ(foldCase(every), icuFolded(every));
  for (const std::string_view illFormed :
       {"\xff", "\xc3", "A\xc3", "\xe2\x9c",
        "\xe2\x9c"
        "A\x94",
        "\xe0\x80\x80", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xf0\x9f\x98", "\x80\x80\xc0\xaf",
        "\xc2\xc2\xa9\xce\xa3\xf5"}) {
    EXPECT_EQ(foldCase(illFormed), icuFolded(illFormed)) << ::testing::PrintToString(illFormed);
  }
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

TEST(TextTest, PathSegmentEscapeKeepsOnlyWhatASegmentMayHold) {
  struct Case {
    std::string_view text, escaped;
  };
  const Case cases[] = {
      {"/Users/dev/my app", "%2FUsers%2Fdev%2Fmy%20app"},
      {"AZaz09-_.~$&+:=@", "AZaz09-_.~$&+:=@"},
      {"it's \"quoted\"", "it%27s%20%22quoted%22"},
      {"100%", "100%25"},
      {"a?b#c;d,e\\f", "a%3Fb%23c%3Bd%2Ce%5Cf"},
      {"caf\xc3\xa9 \xe6\x97\xa5", "caf%C3%A9%20%E6%97%A5"},
      {"line\nbreak\ttab", "line%0Abreak%09tab"},
  };
  for (const Case& c : cases) EXPECT_EQ(pathSegmentEscape(c.text), c.escaped) << c.text;
}

}  // namespace
}  // namespace morvek::base
