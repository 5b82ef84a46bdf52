/*
 * Holds the streaming search to a plain reference: fold the whole output, then look for the folded
 * text in it. Hand-picked writes cover known hard splits, generated writes cut at random places
 * cover the rest, and a last test covers several texts at once and writes after the end. The order
 * is construct, write, close, then ask, because bytes held back as an unfinished character are
 * searched only by close().
 */
#include "runner/output_search.hpp"

#include <gtest/gtest.h>

#include <random>

#include "model/base_names.hpp"
#include "support/text.hpp"

namespace morvek::tasks {
namespace {

// Whatever the writes, the answer is the one that folding the whole output and searching it
// gives; texts and characters split across writes included.
TEST(OutputSearchTest, FindsWhatTheWholeFoldedOutputHolds) {
  struct Case {
    std::string what;
    std::vector<std::string> writes;
    std::string wanted;
    bool found;
  };
  const Case cases[] = {
      {"in one write", {"npm ERR! code EPERM\n"}, "eperm", true},
      {"split across two writes", {"code EP", "ERM\n"}, "eperm", true},
      {"split across four writes, one empty", {"E", "", "PE", "R", "M"}, "eperm", true},
      {"pieces apart do not make it", {"EP", "\n", "ERM"}, "eperm", false},
      {"absent", {"eper", "n eperx"}, "eperm", false},
      {"a character split across writes",
       {"\xc3",
        "\x89"
        "CHEC"},
       "\u00e9chec",
       true},
      {"a folding character split three ways", {"STRA\xc3", "\x9f", "E"}, "strasse", true},
      {"the Kelvin sign split", {"0 \xe2\x84", "\xaa"}, "0 k", true},
      {"a four-byte character split", {"\xf0\x9f", "\x98", "\x80!"}, "\U0001F600!", true},
      {"an unfinished character at the end", {"abc\xc3"}, "c\ufffd", true},
      {"an ill-formed start read with what follows", {"\xe2\x9c", "A"}, "\ufffda", true},
      {"a continuation byte alone", {"a\x80", "b"}, "a\ufffdb", true},
      {"the empty text is always there", {}, "", true},
      {"nothing written", {}, "x", false},
  };
  for (const Case& c : cases) {
    // No output here holds "never", so one text stays unfound and the search cannot stop early. It
    // also makes the longest text at least five bytes, so the window keeps at least four.
    OutputSearch search({c.wanted, "never"});
    std::string whole;
    for (const std::string& write : c.writes) {
      // For "code EP" then "ERM\n", the first write leaves "e ep" in the window, its last four
      // bytes folded; the second makes it "e eperm\n", where the text is found.
      search.Write(write);
      whole += write;
    }
    search.close();
    EXPECT_EQ(search.found(0), c.found) << c.what;
    EXPECT_EQ(search.found(0), foldCase(whole).find(foldCase(c.wanted)) != std::string::npos)
        << c.what;
    EXPECT_FALSE(search.found(1)) << c.what;
  }
}

// Outputs made of pieces that nearly match, cut into writes at random places (a fixed
// seed), against folding and searching the whole output. With only ASCII texts wanted,
// writes of ASCII output are searched without folding them, in steps of sixteen bytes.
TEST(OutputSearchTest, AgreesWithSearchingTheWholeOutputForRandomWrites) {
  const std::vector<std::string> pieces = {
      "e",    "p",      "E",        "P",    "r",  "M",        "m",
      "x",    "\n",     "\xc3\xa9", "\xc3", "ss", "\xc3\x9f", "\xe1\xba\x9e",
      "EPER", "\x1b[0m"};
  // The signs sit next to the letter ranges. With the 0x20 bit set '[' (0x5B) becomes '{' (0x7B),
  // so a search that set it for non-letters too would take "[e" for "{e".
  const std::vector<std::string> asciiPieces = {"e", "p", "E", "P", "r", "M", "m",
                                                "x", "@", "[", "`", "{", "Z", "A"};
  struct Round {
    std::vector<std::string> pieces, wanted;
    size_t longestWrite;
  };
  // The first kind wants a non-ASCII text, so every write is folded into the window. The second
  // mixes ASCII and other writes, and the third stays on the ASCII path.
  const Round kinds[] = {
      {pieces, {"eperm", "\u00e9p", "sss", "pe"}, 24},
      {pieces, {"eperm", "pe", "sss"}, 80},
      {asciiPieces, {"eperm", "pe", "m@", "{e", "za"}, 80},
  };
  std::mt19937 random(25);
  for (int round = 0; round < 900; ++round) {
    const Round& kind = kinds[round % std::size(kinds)];
    const std::vector<std::string>& wanted = kind.wanted;
    std::string whole;
    const size_t length = random() % 200;
    while (whole.size() < length) whole += kind.pieces[random() % kind.pieces.size()];
    OutputSearch search(wanted);
    for (size_t at = 0; at < whole.size();) {
      // The remainder gives sizes from 0 to longestWrite - 1. An empty write leaves `at` where it
      // is and the loop draws again.
      const size_t size = std::min<size_t>(random() % kind.longestWrite, whole.size() - at);
      search.Write(std::string_view(whole).substr(at, size));
      at += size;
    }
    search.close();
    const std::string folded = foldCase(whole);
    for (size_t i = 0; i < wanted.size(); ++i) {
      EXPECT_EQ(search.found(i), folded.find(foldCase(wanted[i])) != std::string::npos)
          << ::testing::PrintToString(whole) << " " << wanted[i];
    }
  }
}

TEST(OutputSearchTest, LooksForEveryTextAtOnceAndStopsAtClose) {
  OutputSearch search({"ETIMEDOUT", "eperm", "late"});
  search.Write("connect ETIMED");
  search.Write("OUT 10.0.0.1\nError: EPERM");
  search.close();
  // close() has set closed_, so this write returns before any search and the third text stays
  // unfound.
  search.Write("late");
  EXPECT_TRUE(search.found(0));
  EXPECT_TRUE(search.found(1));
  EXPECT_FALSE(search.found(2));
}

}  // namespace
}  // namespace morvek::tasks
