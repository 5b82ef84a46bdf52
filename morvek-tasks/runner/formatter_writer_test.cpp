#include "runner/formatter_writer.hpp"

#include <gtest/gtest.h>

#include "output/callback.hpp"

namespace morvek::tasks {
namespace {

std::vector<std::string> linesOf(std::string_view written, bool isStderr = false) {
  std::vector<std::string> lines;
  auto formatter = NewCallbackFormatter([&](const StepEvent& event) {
    EXPECT_EQ(event.Type, isStderr ? EventType::Stderr : EventType::Stdout);
    EXPECT_EQ(event.StepID, "s");
    lines.push_back(event.Output);
  });
  formatterWriter(formatter, "s", isStderr).Write(written);
  return lines;
}

TEST(FormatterWriterTest, ReportsCleanLines) {
  using Lines = std::vector<std::string>;
  struct Case {
    std::string written;
    Lines expected;
  };
  const Case cases[] = {
      {"\x1b[32mok\x1b[0m\r\n", {"ok"}},
      {"10%\r50%\r100%", {"100%"}},
      {"  \n\n", {}},
      {"", {}},
      {"one\ntwo\n\nthree", {"one", "two", "three"}},
      {"\x1b]0;window title\x07"
       "build done\n",
       {"build done"}},
      {"\x1b[1;31;40mred\x1b[K  \r\r\n", {"red"}},
      {"progress 1\rprogress 2\r\n  final  ", {"progress 2", "final"}},
      {"\x1b[2Jcleared", {"cleared"}},
      {"tab\tinside\t\n", {"tab\tinside"}},
      // White space is Unicode's: a line of no-break spaces is empty.
      {"\u00a0\u00a0\n\u3000indented\u2003\r\n", {"indented"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(linesOf(c.written), c.expected) << ::testing::PrintToString(c.written);
  }
  EXPECT_EQ(linesOf("warn\n", true), Lines{"warn"});
}

TEST(FormatterWriterTest, AWriteStandsOnItsOwn) {
  std::vector<std::string> lines;
  auto formatter = NewCallbackFormatter([&](const StepEvent& e) { lines.push_back(e.Output); });
  formatterWriter writer(formatter, "s", false);
  writer.Write("hel");
  writer.Write("lo\n");
  EXPECT_EQ(lines, (std::vector<std::string>{"hel", "lo"}));
}

// A secret split across two writes reaches the formatter whole, in one line, so that it can
// be hidden there; without secrets, or with nothing that could begin one, every write stands
// alone.
TEST(FormatterWriterTest, HoldsBackALineThatCouldBeginASecretUntilTheNextWrite) {
  using Lines = std::vector<std::string>;
  const std::string longLine(formatterWriter::kMaxHeldLine, 'x');
  struct Case {
    std::string what;
    std::vector<std::string> writes;
    Lines expected;
    Lines expectedWithoutSecrets;
  };
  const Case cases[] = {
      {"split inside the secret",
       {"token is tok-12", "34567890 ok\n"},
       {"token is tok-1234567890 ok"},
       {"token is tok-12", "34567890 ok"}},
      {"split after its first byte",
       {"at t", "ok-1234567890\n"},
       {"at tok-1234567890"},
       {"at t", "ok-1234567890"}},
      {"split three ways",
       {"tok-", "12345", "67890\n"},
       {"tok-1234567890"},
       {"tok-", "12345", "67890"}},
      {"the held line ends the stream", {"almost tok-1"}, {"almost tok-1"}, {"almost tok-1"}},
      {"a line feed ends what could begin it",
       {"tok-12\n", "34567890\n"},
       {"tok-12", "34567890"},
       {"tok-12", "34567890"}},
      {"a line that only ends like one stays whole",
       {"waiting for it", "\n"},
       {"waiting for it"},
       {"waiting for it"}},
      {"nothing that begins a secret",
       {"plain words", " more\n"},
       {"plain words", "more"},
       {"plain words", "more"}},
      {"held across a colour code",
       {"\x1b[1mtok-12", "3456\x1b[0m7890\n"},
       {"tok-1234567890"},
       {"tok-12", "34567890"}},
      {"of a very long line only the end is held",
       {longLine + " tok-12", "34567890\n"},
       {longLine, "tok-1234567890"},
       {longLine + " tok-12", "34567890"}},
  };
  const auto secrets =
      std::make_shared<const SecretMasker>(std::vector<std::string>{"tok-1234567890"});
  for (const Case& c : cases) {
    for (const bool withSecrets : {true, false}) {
      Lines lines;
      auto formatter = NewCallbackFormatter([&](const StepEvent& e) { lines.push_back(e.Output); });
      formatterWriter writer(formatter, "s", false, withSecrets ? secrets : nullptr);
      for (const std::string& write : c.writes) writer.Write(write);
      writer.End();
      EXPECT_EQ(lines, withSecrets ? c.expected : c.expectedWithoutSecrets)
          << c.what << (withSecrets ? "" : " (no secrets)");
    }
  }
}

}  // namespace
}  // namespace morvek::tasks
