#include "executor/process.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include "support/collecting_sink.hpp"

namespace morvek::tasks {
namespace {

TEST(ProcessTest, RunsProgramsFromPathAndCapturesOutput) {
  std::string output;
  auto status = runProcess(
      {.program = "printf", .args = {"%s|", "a b", "c"}, .captureStdout = &output}, CancelToken());
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->exitCode(), 0);
  EXPECT_EQ(output, "a b|c|");
}

// Output far beyond the pipes' room and the copier's reads, on both streams at once, arrives
// whole and in order on each.
TEST(ProcessTest, CopiesLargeOutputOfBothStreamsWhole) {
  std::string numbers;
  for (int i = 1; i <= 300000; ++i) numbers += std::to_string(i) + "\n";
  std::string output;
  auto errors = std::make_shared<CollectingSink>();
  auto status = runProcess({.program = "/bin/sh",
                            .args = {"-c", "seq 300000 >&2 & seq 300000; wait"},
                            .stderrSink = errors,
                            .captureStdout = &output},
                           CancelToken());
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->exitCode(), 0);
  EXPECT_TRUE(output == numbers) << output.size() << " bytes on standard output";
  EXPECT_TRUE(errors->text() == numbers) << errors->size() << " bytes on standard error";
}

TEST(ProcessTest, ReportsStartFailures) {
  auto missing = runProcess({.program = "morvek-no-such-program"}, CancelToken());
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message(),
            "fork/exec morvek-no-such-program: No such file or directory");
  auto notDirectory = runProcess({.program = "/bin/true", .dir = "/etc/passwd"}, CancelToken());
  ASSERT_FALSE(notDirectory.has_value());
  EXPECT_EQ(notDirectory.error().message(), "chdir /etc/passwd: Not a directory");
}

TEST(ProcessTest, ChildrenStartWithDefaultSignalsAndAnEmptyInput) {
  // An ignored SIGPIPE would be inherited across exec; children must get the default, so
  // that a writer into a closed pipe ends (128 + 13) instead of failing on EPIPE.
  struct sigaction ignore {
  }, previous{};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &previous);
  std::string output;
  auto status =
      runProcess({.program = "/bin/bash",
                  .args = {"-c", "set -o pipefail; yes | head -n 1 >/dev/null; echo $?; cat"},
                  .captureStdout = &output},
                 CancelToken());
  ::sigaction(SIGPIPE, &previous, nullptr);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(output, "141\n");
}

TEST(ProcessTest, ChildrenInheritOnlyTheirStandardStreams) {
  // A descriptor made elsewhere in the program without close-on-exec (or not marked yet).
  const int leaked = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(leaked, 0);
  const std::string check = "test -e /proc/$$/fd/" + std::to_string(leaked) + " && echo inherited";
  std::string output;
  auto status = runProcess({.program = "/bin/sh", .args = {"-c", check}, .captureStdout = &output},
                           CancelToken());
  ::close(leaked);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(output, "");
}

}  // namespace
}  // namespace morvek::tasks
