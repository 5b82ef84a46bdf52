#include "runner/output_search.hpp"

#include <gtest/gtest.h>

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
    OutputSearch search({c.wanted, "never"});
    std::string whole;
    for (const std::string& write : c.writes) {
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

TEST(OutputSearchTest, LooksForEveryTextAtOnceAndStopsAtClose) {
  OutputSearch search({"ETIMEDOUT", "eperm", "late"});
  search.Write("connect ETIMED");
  search.Write("OUT 10.0.0.1\nError: EPERM");
  search.close();
  search.Write("late");
  EXPECT_TRUE(search.found(0));
  EXPECT_TRUE(search.found(1));
  EXPECT_FALSE(search.found(2));
}

}  // namespace
}  // namespace morvek::tasks
