#include "runner/formatter_writer.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "output/callback.hpp"
#include "output/ghactions.hpp"
#include "output/masking.hpp"
#include "output/multi.hpp"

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
      // Parameters longer than eight bytes; a colon, a space or a byte beyond ASCII among
      // them ends the would-be sequence.
      {"\x1b[38;5;196;48;5;21mhot\x1b[0m and cold\n", {"hot and cold"}},
      {"\x1b[1:2mx\x1b[12 mx\x1b[1\xc3\xa9m text\n", {"\x1b[1:2mx\x1b[12 mx\x1b[1\xc3\xa9m text"}},
      {"\x1b[;m\x1b[9;9;9;9m\x1b[99999999mdone\x1b[", {"done\x1b["}},
      {"progress 1\rprogress 2\r\n  final  ", {"progress 2", "final"}},
      {"\x1b[2Jcleared", {"cleared"}},
      {"tab\tinside\t\n", {"tab\tinside"}},
      // Carriage returns in some lines of a write and not in others.
      {"one\ntwo\rthree\nfour\n", {"one", "three", "four"}},
      {"a\rb\nc\nd\r\n\re\rf\r\r\ng", {"b", "c", "d", "f", "g"}},
      {"x\r\ny\rz", {"x", "z"}},
      {"\r\r\n\r", {}},
      // White space is Unicode's: a line of no-break spaces is empty.
      {"\u00a0\u00a0\n\u3000indented\u2003\r\n", {"indented"}},
      // A window-title sequence holds line feeds and carriage returns: they go with it.
      {"one\x1b]0;a\nb\rc\x07 two\nthree\n", {"one two", "three"}},
      {"\x1b]0;no bell\nx\n", {"\x1b]0;no bell", "x"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(linesOf(c.written), c.expected) << ::testing::PrintToString(c.written);
  }
  EXPECT_EQ(linesOf("warn\n", true), Lines{"warn"});
}

// Sequences and lone escapes at every place relative to the eight-byte steps of the scan.
TEST(FormatterWriterTest, StripsSequencesWhereverTheyStand) {
  for (size_t k = 0; k <= 17; ++k) {
    const std::string a(k, 'a'), b(k, 'b'), d(k, 'd');
    const std::string written = a + "\x1b[1;32m" + b +
                                "\x1b]0;title\x07"
                                "c\x1b" +
                                d + "\x1b[0m\x1b[";
    EXPECT_EQ(stripTerminalSequences(written), a + b + "c\x1b" + d + "\x1b[") << k;
  }
}

// Sequences, carriage returns and line feeds at every place relative to the 16- and 64-byte
// blocks in which the writer looks for them.
TEST(FormatterWriterTest, SplitsLinesWhereverTheSpecialBytesStand) {
  for (size_t k = 0; k <= 140; ++k) {
    const std::string a(k, 'a'), e(k % 19, 'e');
    std::vector<std::string> expected = {a + "bc\x1bz"};
    if (!e.empty()) expected.push_back(e);
    EXPECT_EQ(linesOf("x\r" + a + "\x1b[1mb\x1b[0m\x1b]0;t\ny\x07" + "c\x1bz\n" + e + "\r\n"),
              expected)
        << k;
  }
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
      {"a redraw held across writes",
       {"10%\rtok-12", "34567890\r", "\n"},
       {"tok-1234567890"},
       {"tok-12", "34567890"}},
      {"a carriage return ends what could begin it",
       {"tok-12\r", "34567890\n"},
       {"tok-12", "34567890"},
       {"tok-12", "34567890"}},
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

// Many short lines in reads of any size, with secrets that the reads' unfinished ends keep
// looking like the start of, so that lines are held and given up again: every byte arrives
// once and in order (a read that ends where nothing could begin a secret still reports its
// piece of a line as a line of its own).
TEST(FormatterWriterTest, ManyLinesCutAnywhereArriveOnceEachWhileLinesAreHeld) {
  std::string written, expected;
  for (int i = 1; i <= 3000; ++i) {
    written += "item" + std::to_string(i) + "\n";
    expected += "item" + std::to_string(i);
  }
  const auto secrets = std::make_shared<const SecretMasker>(
      std::vector<std::string>{"item-secret-value", "12345-secret-value"});
  for (const size_t readSize : {1ul, 5ul, 7ul, 64ul, 100ul, 4096ul, 65536ul}) {
    std::string arrived;
    auto formatter = NewCallbackFormatter([&](const StepEvent& e) { arrived += e.Output; });
    formatterWriter writer(formatter, "s", false, secrets);
    for (size_t at = 0; at < written.size(); at += readSize) {
      writer.Write(std::string_view(written).substr(at, readSize));
    }
    writer.End();
    EXPECT_EQ(arrived, expected) << "reads of " << readSize << " bytes";
  }
}

// Passes every report on to `next`, output lines one call each: the formatters as they were
// before they took the lines of a read together.
class LineByLine final : public Formatter {
 public:
  explicit LineByLine(std::shared_ptr<Formatter> next) : next(std::move(next)) {}
  void Debug(std::string_view message) override { next->Debug(message); }
  void EndStep(std::string_view id, std::string_view name, bool success) override {
    next->EndStep(id, name, success);
  }
  void Error(std::string_view title, std::string_view message) override {
    next->Error(title, message);
  }
  void Notice(std::string_view title, std::string_view message) override {
    next->Notice(title, message);
  }
  void SkipStep(std::string_view id, std::string_view name, std::string_view reason) override {
    next->SkipStep(id, name, reason);
  }
  void StartStep(std::string_view id, std::string_view name) override { next->StartStep(id, name); }
  void Stderr(std::string_view id, std::string_view line) override { next->Stderr(id, line); }
  void Stdout(std::string_view id, std::string_view line) override { next->Stdout(id, line); }
  void Warning(std::string_view title, std::string_view message) override {
    next->Warning(title, message);
  }

 private:
  std::shared_ptr<Formatter> next;
};

struct Read {
  bool isStderr;
  std::string bytes;
};

// What each formatter of the application's chain made of a step's reads: the console's
// workflow-command text, the run log's, and the step events.
struct ChainOutput {
  std::string console, logFile;
  std::vector<std::string> events;
};

ChainOutput throughTheChain(const std::vector<Read>& reads,
                            const std::shared_ptr<const SecretMasker>& secrets, bool lineByLine) {
  const auto logPath = std::filesystem::temp_directory_path() /
                       ("morvek-chain-" + std::to_string(::getpid()) + ".log");
  std::ostringstream console;
  ChainOutput output;
  {
    std::ofstream logFile(logPath, std::ios::trunc);
    std::shared_ptr<Formatter> chain = WithSecretsMasked(
        NewMultiFormatter(NewGHActionsFormatter(console), NewGHActionsFormatter(logFile),
                          NewCallbackFormatter([&](const StepEvent& event) {
                            output.events.push_back(std::string(toText(event.Type)) + " " +
                                                    event.StepID + ": " + event.Output);
                          })),
        secrets);
    if (lineByLine) chain = std::make_shared<LineByLine>(chain);
    formatterWriter out(chain, "s", false, secrets);
    formatterWriter err(chain, "s", true, secrets);
    for (const Read& read : reads) (read.isStderr ? err : out).Write(read.bytes);
    out.End();
    err.End();
  }  // the workflow-command formatters write what they hold as they go
  output.console = console.str();
  std::ifstream logFile(logPath);
  std::ostringstream logText;
  logText << logFile.rdbuf();
  output.logFile = logText.str();
  std::filesystem::remove(logPath);
  return output;
}

// Reads cut anywhere reach the workflow-command text, the log file and the step events just
// as they did when each line went through the formatters on its own, in order and whole.
TEST(FormatterWriterTest, ChunkedOutputReachesEveryFormatterAsLineByLine) {
  const std::string secret = "tok-1234567890";
  const std::string megabyte(1 << 20, 'x');
  // A line of a megabyte whose reads of 64 KiB cut the secret after its sixth byte.
  const std::string before(65536 - 6, 'b'), after(1 << 20, 'a');
  std::vector<Read> longLineReads;
  const std::string longLine = before + secret + after + "\n";
  for (size_t at = 0; at < longLine.size(); at += 65536) {
    longLineReads.push_back({false, longLine.substr(at, 65536)});
  }
  std::string longLineText = before + "\n***";
  for (size_t at = 65536; at < longLine.size(); at += 65536) {
    if (at > 65536) longLineText += "\n";
    longLineText += longLine.substr(at, 65536).substr(at == 65536 ? 8 : 0);
  }
  longLineText.pop_back();  // the line feed ends the last read's line
  longLineText += "\n";

  struct Case {
    std::string what;
    std::vector<Read> reads;
    std::string expected;  // the workflow-command text
  };
  const Case cases[] = {
      {"a read ends inside a line",
       {{false, "first li"}, {false, "ne\nsecond\n"}},
       "first li\nne\nsecond\n"},
      {"a read ends inside the secret",
       {{false, "token tok-12"}, {false, "34567890 end\nnext\n"}},
       "token *** end\nnext\n"},
      {"empty reads", {{false, ""}, {false, "a\n"}, {true, ""}, {false, ""}}, "a\n"},
      {"no line feed at the end", {{false, "one\ndone"}}, "one\ndone\n"},
      {"standard output and error interleaved",
       {{false, "a\n"}, {true, "warn\n"}, {false, "b\nc"}, {true, "e"}},
       "a\nwarn\nb\nc\ne\n"},
      {"progress redrawn across reads",
       {{false, "10%\r50%\r"}, {false, "100%\r\n"}},
       "50%\n100%\n"},
      {"a line of a megabyte in one read", {{false, megabyte + "\n"}}, megabyte + "\n"},
      {"a line of a megabyte in reads of 64 KiB, the secret across two", longLineReads,
       longLineText},
  };
  const auto secrets = std::make_shared<const SecretMasker>(std::vector<std::string>{secret});
  for (const Case& c : cases) {
    const ChainOutput batched = throughTheChain(c.reads, secrets, false);
    const ChainOutput lineByLine = throughTheChain(c.reads, secrets, true);
    EXPECT_TRUE(batched.console == c.expected) << c.what;
    EXPECT_TRUE(batched.console == lineByLine.console) << c.what;
    EXPECT_TRUE(batched.logFile == c.expected) << c.what;
    EXPECT_TRUE(batched.events == lineByLine.events) << c.what;
  }
}

}  // namespace
}  // namespace morvek::tasks
