#include "support/secret_masker.hpp"

#include <gtest/gtest.h>

namespace morvek::base {
namespace {

using Secrets = std::vector<std::string>;

TEST(SecretMaskerTest, HidesEveryPieceOfEverySecret) {
  struct Case {
    std::string what;
    Secrets secrets;
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"one occurrence", {"tok-1234"}, "token is tok-1234", "token is ***"},
      {"each occurrence", {"tok-1234"}, "tok-1234,tok-1234!", "***,***!"},
      {"back to back, each on its own", {"abcd"}, "abcdabcd", "******"},
      {"a secret that begins another: the longer is hidden whole",
       {"abcd", "abcdefgh"},
       "x abcdefgh y abcd",
       "x *** y ***"},
      {"the same the other way round", {"abcdefgh", "abcd"}, "abcdefgh", "***"},
      {"overlapping secrets: no piece of either shows",
       {"abcdef", "defghi"},
       "<abcdefghi>",
       "<***>"},
      {"a secret inside another", {"1234567890", "4567"}, "=1234567890=4567", "=***=***"},
      {"overlapping occurrences of one secret", {"aaaa"}, "aaaaaa", "***"},
      {"short values are noise, never hidden", {"abc", "", "x"}, "abc x abc", "abc x abc"},
      {"nothing to hide", {"tok-1234"}, "tok-123 and 1234", "tok-123 and 1234"},
      {"each line of a value of several lines",
       {"first-line\n  second-line\r\nab\n"},
       "second-line; first-line",
       "***; ***"},
      {"the whole of such a value too", {"one1\ntwo2"}, "[one1\ntwo2]", "[***]"},
      {"bytes that are not text",
       {std::string("\xff\x00\xfe\x01", 4)},
       std::string("a\xff\x00\xfe\x01z", 6),
       "a***z"},
  };
  for (const Case& c : cases) {
    const SecretMasker masker(c.secrets);
    EXPECT_EQ(masker.mask(c.text), c.expected) << c.what;
    EXPECT_EQ(masker.appearsIn(c.text), c.text != c.expected) << c.what;
  }
}

TEST(SecretMaskerTest, NoValueLongEnoughMasksNothing) {
  EXPECT_TRUE(SecretMasker(Secrets{}).empty());
  EXPECT_TRUE(SecretMasker(Secrets{"abc", "", "a\nb"}).empty());
  EXPECT_FALSE(SecretMasker(Secrets{"abcd"}).empty());
}

// What a reporter of output as it arrives must hold back at the end of a piece, so that a
// secret split across two pieces is seen whole.
TEST(SecretMaskerTest, FindsTheLongestPossibleStartOfASecretAtTheEnd) {
  struct Case {
    Secrets secrets;
    std::string text;
    size_t expected;
  };
  const Case cases[] = {
      {{"abcdefgh"}, "token is abcd", 4},
      {{"abcdefgh"}, "token is a", 1},
      {{"abcdefgh"}, "token is abcdefg", 7},
      // Complete, it is hidden where it is; only what could still grow is held.
      {{"abcdefgh"}, "token is abcdefgh", 0},
      {{"abcdefgh"}, "token is abcx", 0},
      {{"abcdefgh"}, "", 0},
      // A complete secret that begins a longer one may still become the longer one.
      {{"abcd", "abcdefgh"}, "is abcd", 4},
      // The longest of the candidates counts.
      {{"xyzw", "zwvu"}, "..xyz", 3},
      {{"aaab"}, "aaaa", 3},
      {{"abc"}, "ab", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SecretMasker(c.secrets).possibleStartLength(c.text), c.expected)
        << ::testing::PrintToString(c.text);
  }
}

}  // namespace
}  // namespace morvek::base
