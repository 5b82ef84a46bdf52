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

}  // namespace
}  // namespace morvek::tasks
