/*
 * Checks the logger's line format, time offsets, quoting and behaviour under threads. Most tests
 * put a CapturedLines in place of standard error and compare the text after the timestamp, which
 * changes from run to run. The last test leaves that hook unset and points descriptor 2 at a
 * temporary file, so the real write path is exercised. The output hook, TZ and descriptor 2 belong
 * to the whole process, so these tests must not run side by side in one process.
 */
#include "log/log.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "testing/scoped_env.hpp"

namespace morvek::app::log {
namespace {

// Collects the lines of one test and restores standard error afterwards.
class CapturedLines {
 public:
  CapturedLines() {
    // The view is copied into a string because it ends with the call. The callback holds this
    // object's address, which is why copying is deleted and the destructor removes the hook.
    setOutputForTesting([this](std::string_view line) { lines.emplace_back(line); });
  }
  CapturedLines(const CapturedLines&) = delete;
  CapturedLines& operator=(const CapturedLines&) = delete;
  ~CapturedLines() { setOutputForTesting({}); }

  std::vector<std::string> lines;
};

// The part of a line after "time=...".
std::string afterTime(const std::string& line) {
  // The timestamp holds no space, so the first one ends it.
  const size_t space = line.find(' ');
  return space == std::string::npos ? line : line.substr(space + 1);
}

TEST(LogTest, LineShape) {
  CapturedLines captured;
  Info("templates manifest fetched", {{"count", 3}, {"source", "cache"}});
  Warn("slow", {});
  Error("failed", {{"error", std::string("no route")},
                   {"bytes", size_t{12}},
                   {"status", 404L},
                   {"retry", false}});

  ASSERT_EQ(captured.lines.size(), 3u);
  const std::regex shape(
      R"(time=\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}(Z|[+-]\d{2}:\d{2}) level=INFO )"
      R"(msg="templates manifest fetched" count=3 source=cache)");
  EXPECT_TRUE(std::regex_match(captured.lines[0], shape)) << captured.lines[0];
  EXPECT_EQ(afterTime(captured.lines[1]), "level=WARN msg=slow");
  EXPECT_EQ(afterTime(captured.lines[2]),
            R"(level=ERROR msg=failed error="no route" bytes=12 status=404 retry=false)");
}

TEST(LogTest, TimeCarriesTheLocalOffset) {
  struct Case {
    const char* tz;  // POSIX form: the offset is west of Greenwich, so "-5:30" is UTC+05:30
    const char* suffix;
  };
  for (const Case& c : {Case{"UTC0", "Z"}, Case{"IST-5:30", "+05:30"}, Case{"NST3:30", "-03:30"}}) {
    // Changing TZ does not by itself make localtime_r notice, hence the tzset after it and again
    // once the loop is over.
    const base::testing::ScopedEnv tz("TZ", c.tz);
    ::tzset();
    CapturedLines captured;
    Info("tick");
    ASSERT_EQ(captured.lines.size(), 1u);
    const std::string time = captured.lines[0].substr(0, captured.lines[0].find(' '));
    EXPECT_TRUE(time.ends_with(c.suffix)) << c.tz << ": " << time;
    // The fixed part has 28 characters, so "Z" gives 29 and "+05:30" gives 34. This catches an
    // offset appended twice or a field that lost its zero padding, which the suffix check would
    // miss.
    EXPECT_EQ(time.size(), std::string("time=2026-12-16T12:00:00.123").size() +
                               std::string_view(c.suffix).size())
        << time;
  }
  ::tzset();
}

TEST(LogTest, QuotesOnlyWhatNeedsIt) {
  struct Case {
    std::string value;
    std::string written;
  };
  // The backslashes of the path stay single because nothing else there calls for quotes. The
  // accented letter counts as printable and stays bare, while the no-break space does not and is
  // escaped.
  const Case cases[] = {
      {"plain", "plain"},
      {"C:\\dir\\file", "C:\\dir\\file"},
      {"café", "café"},
      {"/tmp/x-1.2_3:4", "/tmp/x-1.2_3:4"},
      {"two words", R"("two words")"},
      {R"(say "hi")", R"("say \"hi\"")"},
      {"a=b", R"("a=b")"},
      {"", R"("")"},
      {"line\nbreak", R"("line\nbreak")"},
      {"tab\there", R"("tab\there")"},
      {"bell\x07", R"("bell\a")"},
      {"bad\xff", R"("bad\xff")"},
      {"no\u00a0break", R"("no\u00a0break")"},
  };
  for (const Case& c : cases) {
    CapturedLines captured;
    // One value serves as message and attribute, so both places must follow the same quoting rule.
    Info(c.value, {{"key", c.value}});
    ASSERT_EQ(captured.lines.size(), 1u);
    EXPECT_EQ(afterTime(captured.lines[0]), "level=INFO msg=" + c.written + " key=" + c.written)
        << c.value;
  }
}

// Real standard error (a file in place of descriptor 2): every line arrives whole.
TEST(LogTest, ConcurrentLinesNeverInterleave) {
  // dup2 makes descriptor 2 share this file's offset, so the threads' writes follow one another
  // and the offset ends up behind the last line.
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  const int savedStderr = ::dup(STDERR_FILENO);
  ASSERT_GE(savedStderr, 0);
  ::fflush(stderr);
  ::dup2(::fileno(file), STDERR_FILENO);

  constexpr int kThreads = 8;
  constexpr int kLinesPerThread = 200;
  // Long lines give a split write more chance to show; a run of x needs no quoting, so it arrives
  // bare.
  const std::string padding(3000, 'x');
  {
    // The block's end joins the jthreads, so every line is written before standard error is put
    // back.
    std::vector<std::jthread> workers;
    for (int worker = 0; worker < kThreads; ++worker) {
      workers.emplace_back([worker, &padding] {
        for (int seq = 0; seq < kLinesPerThread; ++seq) {
          Info("work item", {{"worker", worker}, {"seq", seq}, {"padding", padding}});
        }
      });
    }
  }

  ::dup2(savedStderr, STDERR_FILENO);
  ::close(savedStderr);
  // Reading starts at the shared offset, which the writes left at the end.
  std::rewind(file);
  std::string contents;
  char buffer[65536];
  for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
    contents.append(buffer, got);
  }
  std::fclose(file);

  // std::regex recurses per character, so the long padding is compared apart.
  const std::regex head(R"(time=\S+ level=INFO msg="work item" worker=(\d) seq=(\d+))");
  // Threads may mix in any order, but each one's own lines must come in sequence: its next
  // expected number is kept here, so a lost, repeated or swapped line shows up.
  std::vector<int> nextSeq(kThreads, 0);
  std::istringstream stream(contents);
  int count = 0;
  for (std::string line; std::getline(stream, line); ++count) {
    const size_t tail = line.find(" padding=");
    ASSERT_NE(tail, std::string::npos) << line.substr(0, 200);
    // Skips the 9 characters of " padding=".
    EXPECT_EQ(line.substr(tail + 9), padding);
    const std::string start = line.substr(0, tail);
    std::smatch match;
    ASSERT_TRUE(std::regex_match(start, match, head)) << start;
    const int worker = std::stoi(match[1]);
    EXPECT_EQ(std::stoi(match[2]), nextSeq[worker]++);
  }
  // 8 threads with 200 lines each make 1600.
  EXPECT_EQ(count, kThreads * kLinesPerThread);
  // getline also accepts a last line without its newline, so that is checked apart.
  EXPECT_TRUE(contents.ends_with('\n'));
}

}  // namespace
}  // namespace morvek::app::log
