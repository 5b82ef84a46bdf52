/*
 * Tests the checker with real shell commands, and with a recording executor where the options
 * passed or an executor failure matter. The fixture puts an empty temporary directory first on
 * PATH, so scripts written there are found by name and tools installed there are found afterwards.
 * Install maps are keyed by the name the running platform reports, next to a made-up one that must
 * not be chosen.
 */
#include "toolcheck/checker.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "executor/shell_executor.hpp"
#include "model/base_names.hpp"
#include "support/environment.hpp"
#include "testing/collecting_sink.hpp"
#include "testing/files.hpp"
#include "testing/scoped_env.hpp"
#include "testing/temp_dir.hpp"

namespace morvek::tasks {
namespace {

namespace tt = morvek::base::testing;

std::shared_ptr<Executor> realExecutor() {
  return std::make_shared<ShellExecutor>(std::nullopt, NewProcTracker(), linuxHost());
}

// Stands in for the executor where a test needs to see the options it was given, or
// needs it to fail in a way a real process cannot.
class RecordingExecutor final : public Executor {
 public:
  explicit RecordingExecutor(Result<ExecResult> answer) : answer(std::move(answer)) {}
  Result<ExecResult> Execute(const CancelToken&, const std::string& command,
                             ExecOpts opts) override {
    // Both lists grow together before the answer is given, so commands[i] and options[i] describe
    // the same call, failed calls included.
    commands.push_back(command);
    options.push_back(std::move(opts));
    return answer;
  }

  // Returned by every call, so one recorder either succeeds throughout or fails throughout.
  Result<ExecResult> answer;
  std::vector<std::string> commands;
  std::vector<ExecOpts> options;
};

class CheckerTest : public ::testing::Test {
 protected:
  // Keeps the inherited PATH behind `dirs`, because the install command in these tests needs
  // programs such as chmod; an unset PATH is replaced by the usual system directories.
  std::string pathWith(const std::string& dirs) {
    return dirs + ":" + environment::get("PATH").value_or("/usr/bin:/bin");
  }

  // The order of these members matters: `path` is built from `bin`, and since members are
  // destroyed in reverse, the PATH override ends before the directory object does.
  tt::TempDir bin;
  tt::ScopedEnv path{"PATH", pathWith(bin.path().string())};
  // The same key runInstall looks up, as the checker below uses the same platform class; maps
  // written with it fit whichever platform the tests were built for.
  const std::string os = RuntimePlatform().OS();
  std::shared_ptr<Checker> checker =
      NewChecker(std::make_shared<RuntimePlatform>(), realExecutor());
  CancelToken token;
};

TEST_F(CheckerTest, WithoutCheckCommandFindsExecutableOnCurrentPathAndRunsNothing) {
  // Earlier PATH entries hold a directory and a non-executable file of the same name;
  // neither is the tool. PATH is changed after the checker was made: it is read per call.
  tt::TempDir withDirectory, withPlainFile;
  std::filesystem::create_directory(withDirectory.path() / "stand-in-tool");
  tt::writeFile(withPlainFile / "stand-in-tool", "#!/bin/sh\n");
  // The script creates this file when started, so its absence at the end shows that the lookup
  // alone gave the answer.
  const std::string marker = bin / "ran";
  const std::string tool =
      tt::writeScript(bin, "stand-in-tool", "#!/bin/sh\ntouch '" + marker + "'\n");
  // Replaces the fixture's PATH without the inherited directories, so the two false matches are
  // met before the real script. No command needs the system directories here, because nothing is
  // executed.
  tt::ScopedEnv searched("PATH", withDirectory.path().string() + ":" +
                                     withPlainFile.path().string() + ":" + bin.path().string());

  struct Case {
    std::string tool;
    bool available;
    std::string path;
  };
  const Case cases[] = {
      {"stand-in-tool", true, tool},
      {"morvek-no-such-tool", false, ""},
      {tool, true, tool},                            // a path is tested itself
      {withDirectory / "stand-in-tool", false, ""},  // a directory is no program
      {withPlainFile / "stand-in-tool", false, ""},  // nor is a plain file
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool);
    // The empty check command takes the early return in IsAvailable, so the executor is never
    // reached and Output keeps its empty default.
    const CheckResult result = checker->IsAvailable(token, c.tool, "");
    EXPECT_EQ(result.Available, c.available);
    EXPECT_EQ(result.Path, c.path);
    EXPECT_EQ(result.Output, "");
  }
  EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST_F(CheckerTest, CheckCommandDecidesAndGivesItsStandardOutput) {
  const std::string tool = tt::writeScript(bin, "stand-in-tool", "#!/bin/sh\n");
  struct Case {
    std::string tool;
    std::string check;
    bool available;
    std::string output;
    std::string path;
  };
  // The first row shows that output is not trimmed: printf turns the backslash and n into a
  // newline, which must come back. The second finds the tool on PATH yet reports it unavailable,
  // and loses the text printed before the failure. The third gives only `out`, since the check
  // passes a sink for standard output alone.
  const Case cases[] = {
      {"stand-in-tool", "printf 'v1.2.3\\n'", true, "v1.2.3\n", tool},
      {"stand-in-tool", "echo partial; exit 1", false, "", tool},
      {"stand-in-tool", "echo oops >&2; echo out", true, "out\n", tool},
      // The check, not PATH, decides when there is one.
      {"morvek-no-such-tool", "true", true, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.check);
    const CheckResult result = checker->IsAvailable(token, c.tool, c.check);
    EXPECT_EQ(result.Available, c.available);
    EXPECT_EQ(result.Output, c.output);
    EXPECT_EQ(result.Path, c.path);
  }
}

TEST_F(CheckerTest, InstallRunsCommandWithOutputToSinksAndToolIsFoundAfterwards) {
  // The steps are chained with &&, so `installed` is printed only once the new file exists and is
  // executable. Each {0} becomes the fixture's directory, which is already on PATH.
  const std::string command = fmt::format(
      "printf '#!/bin/sh\\n' > '{0}/new-tool' && chmod +x '{0}/new-tool' && echo installed && "
      "echo warning >&2",
      bin.path().string());
  ToolDef def;
  // Choosing the wrong entry would exit with 9 and fail the assertion on `installed`.
  def.Install = PlatformMap{{os, command}, {"other-os", "exit 9"}};
  auto out = std::make_shared<tt::CollectingSink>();
  auto err = std::make_shared<tt::CollectingSink>();

  // Shows the tool is absent beforehand, so finding it later can only be the install's doing.
  ASSERT_FALSE(checker->IsAvailable(token, "new-tool", "").Available);
  const Result<void> installed = checker->Install(token, "new-tool", out, err, def);
  ASSERT_TRUE(installed) << installed.error().message();
  EXPECT_EQ(out->text(), "installed\n");
  EXPECT_EQ(err->text(), "warning\n");
  EXPECT_EQ(checker->IsAvailable(token, "new-tool", "").Path, bin / "new-tool");

  // InstallFallback does not look at whether the main install ran or succeeded; choosing between
  // them is left to the caller. Here it runs after a success, and with a null error sink.
  def.InstallFallback = PlatformMap{{os, "echo from fallback"}};
  auto fallbackOut = std::make_shared<tt::CollectingSink>();
  ASSERT_TRUE(checker->InstallFallback(token, "new-tool", fallbackOut, nullptr, def));
  EXPECT_EQ(fallbackOut->text(), "from fallback\n");
}

TEST_F(CheckerTest, InstallFailuresNameTheToolAndWhichCommand) {
  struct Case {
    std::string name;
    std::optional<PlatformMap> install;
    std::optional<PlatformMap> fallback;
    bool useFallback;
    std::string error;
  };
  const std::string noInstall =
      fmt::format("no install command for tool \"x\" on platform \"{}\"", os);
  const std::string noFallback =
      fmt::format("no fallback install command for tool \"x\" on platform \"{}\"", os);
  // The first four rows leave a working `true` in the other map or under another platform.
  // Borrowing that command would succeed, so these rows prove that neither the map nor the
  // platform is swapped silently. The last two run a command that exits with 3 and expect that
  // number in the message.
  const Case cases[] = {
      {"no install map", std::nullopt, PlatformMap{{os, "true"}}, false, noInstall},
      {"only another platform", PlatformMap{{"other-os", "true"}}, std::nullopt, false, noInstall},
      {"no fallback map", PlatformMap{{os, "true"}}, std::nullopt, true, noFallback},
      {"fallback for another platform", std::nullopt, PlatformMap{{"other-os", "true"}}, true,
       noFallback},
      {"exit code", PlatformMap{{os, "exit 3"}}, std::nullopt, false,
       "install command for \"x\" exited with code 3"},
      {"fallback exit code", std::nullopt, PlatformMap{{os, "exit 3"}}, true,
       "fallback install command for \"x\" exited with code 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ToolDef def;
    def.Install = c.install;
    def.InstallFallback = c.fallback;
    const Result<void> result = c.useFallback
                                    ? checker->InstallFallback(token, "x", nullptr, nullptr, def)
                                    : checker->Install(token, "x", nullptr, nullptr, def);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), c.error);
  }
}

TEST_F(CheckerTest, ExecutorErrorIsWrappedWithItsCause) {
  // This one error answers each call, so both install routes and the check meet the same failure.
  auto failing = std::make_shared<RecordingExecutor>(fail("spawn broke"));
  Checker withFailing(std::make_shared<RuntimePlatform>(), failing);
  ToolDef def;
  def.Install = PlatformMap{{os, "install-x"}};
  def.InstallFallback = PlatformMap{{os, "install-x-otherwise"}};

  const Result<void> primary = withFailing.Install(token, "x", nullptr, nullptr, def);
  ASSERT_FALSE(primary);
  // The text before the last colon comes from runInstall, and the rest is the executor's own
  // error, which also stays reachable as the cause.
  EXPECT_EQ(primary.error().message(), "install command for \"x\" failed: spawn broke");
  ASSERT_NE(primary.error().cause(), nullptr);
  EXPECT_EQ(primary.error().cause()->message(), "spawn broke");

  const Result<void> fallback = withFailing.InstallFallback(token, "x", nullptr, nullptr, def);
  ASSERT_FALSE(fallback);
  EXPECT_EQ(fallback.error().message(), "fallback install command for \"x\" failed: spawn broke");
  ASSERT_NE(fallback.error().cause(), nullptr);

  // A check that cannot run means the tool is not available.
  EXPECT_FALSE(withFailing.IsAvailable(token, "x", "x --version").Available);
}

TEST_F(CheckerTest, OnlyThePrimaryInstallRunsPrivileged) {
  // A default ExecResult has to count as exit code 0 here, since the installs and the check are
  // all expected to succeed.
  auto recording = std::make_shared<RecordingExecutor>(ExecResult{});
  Checker withRecording(std::make_shared<RuntimePlatform>(), recording);
  auto out = std::make_shared<tt::CollectingSink>();
  auto err = std::make_shared<tt::CollectingSink>();

  for (const bool privileged : {true, false}) {
    ToolDef def;
    def.Install = PlatformMap{{os, "install-x"}};
    def.InstallFallback = PlatformMap{{os, "install-x-otherwise"}};
    def.Privileged = privileged;
    ASSERT_TRUE(withRecording.Install(token, "x", out, err, def));
    ASSERT_TRUE(withRecording.InstallFallback(token, "x", out, err, def));
  }
  ASSERT_TRUE(withRecording.IsAvailable(token, "x", "x --version").Available);

  // Two rounds of install and fallback give indices 0 to 3, and the final check is index 4.
  ASSERT_EQ(recording->options.size(), 5u);
  EXPECT_EQ(recording->commands,
            (std::vector<std::string>{"install-x", "install-x-otherwise", "install-x",
                                      "install-x-otherwise", "x --version"}));
  // Only index 0 is privileged: it is the main install with def.Privileged true. Index 1 is the
  // fallback from the same definition and must ignore the flag; in the second round the flag is
  // false for both.
  const bool wantPrivileged[] = {true, false, false, false, false};
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const ExecOpts& opts = recording->options[i];
    EXPECT_EQ(opts.Privileged, wantPrivileged[i]);
    // Compares pointers: the executor must receive the caller's own sinks, not wrappers around
    // them.
    EXPECT_EQ(opts.Stdout, out);
    EXPECT_EQ(opts.Stderr, err);
    EXPECT_TRUE(opts.Env.empty());
    EXPECT_EQ(opts.Dir, "");
    EXPECT_EQ(opts.Mode, ExecMode::Foreground);
  }
  // The check runs in the foreground with its standard error discarded.
  const ExecOpts& check = recording->options[4];
  EXPECT_FALSE(check.Privileged);
  EXPECT_NE(check.Stdout, nullptr);
  EXPECT_EQ(check.Stderr, nullptr);
  EXPECT_EQ(check.Mode, ExecMode::Foreground);
}

}  // namespace
}  // namespace morvek::tasks
