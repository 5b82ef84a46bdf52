/*
 * Runs the privileged mode from end to end against both hosts, with scripts first on PATH standing
 * in for the programs that ask for the password. The fixture points PATH, TMPDIR and the scripts'
 * own settings at temporary directories, so a test can read the recorded arguments and see whether
 * the executor left files behind. The plain tests at the end check the text builders and the
 * exit-code reader without starting a process.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "executor/shell_executor.hpp"
#include "model/base_names.hpp"
#include "testing/collecting_sink.hpp"
#include "testing/files.hpp"
#include "testing/scoped_env.hpp"
#include "testing/temp_dir.hpp"

namespace morvek::tasks {
namespace {

using testing::CollectingSink;
using testing::ScopedEnv;
using testing::TempDir;

// Stand-ins for the programs that ask for the password: they record their arguments
// (NUL-separated) and run the script as the real ones would, unless told the user
// cancelled the prompt.
constexpr const char* kOsascript = R"(#!/bin/bash
printf '%s\0' "$@" > "$MORVEK_T_RECORD"
[[ $MORVEK_T_CANCEL == 1 ]] && { echo "User canceled." >&2; exit 1; }
script=$2
inner=${script#do shell script \"}
inner=${inner%\" with administrator privileges}
inner=$(printf '%s' "$inner" | sed -e 's/\\"/"/g' -e 's/\\\\/\\/g')
eval "$inner" || exit 1
)";
constexpr const char* kPkexec = R"(#!/bin/bash
printf '%s\0' "$@" > "$MORVEK_T_RECORD"
[[ $MORVEK_T_CANCEL == 1 ]] && exit 126
exec "$@"
)";

// Each argument ends with a NUL, so arguments may hold spaces or newlines and an empty one still
// counts. "bash\0/t/x.sh\0" gives two entries; text after the last NUL would be dropped.
std::vector<std::string> recordedArgs(const std::string& path) {
  std::vector<std::string> args;
  const std::string text = testing::readFile(path);
  size_t start = 0;
  for (size_t end; (end = text.find('\0', start)) != std::string::npos; start = end + 1) {
    args.push_back(text.substr(start, end - start));
  }
  return args;
}

struct HostCase {
  std::string name;
  std::shared_ptr<Host> (*host)();
  int cancelledStatus;
};

class PrivilegedTest : public ::testing::TestWithParam<HostCase> {
 protected:
  void SetUp() override {
    testing::writeScript(bin_, "osascript", kOsascript);
    testing::writeScript(bin_, "pkexec", kPkexec);
  }

  // Sets Privileged whatever the caller passed, and uses a fresh token that nothing cancels.
  Result<ExecResult> run(const std::string& command, ExecOpts opts = {}) {
    opts.Privileged = true;
    ShellExecutor executor(std::nullopt, NewProcTracker(), GetParam().host());
    return executor.Execute(CancelToken(), command, std::move(opts));
  }

  bool tempDirIsEmpty() const { return std::filesystem::is_empty(tmp_.path()); }

  // The order matters: members are built from the top, so the directories exist before the
  // variables below name them, and they are destroyed after those variables.
  TempDir bin_, tmp_, work_;
  ScopedEnv path_{"PATH", bin_.path().string() + ":/usr/bin:/bin"};
  ScopedEnv tmpdir_{"TMPDIR", tmp_.path().string()};
  ScopedEnv record_{"MORVEK_T_RECORD", work_ / "args"};
  ScopedEnv cancel_{"MORVEK_T_CANCEL", "0"};
};

TEST_P(PrivilegedTest, ForwardsMergedOutputLinesAndTheScriptsExitCode) {
  auto out = std::make_shared<CollectingSink>();
  // One line goes to stderr to show the merging, "crlf" loses its carriage return, and "last"
  // gains the newline it lacks. The exit 7 ends the script's subshell, so the code is still
  // recorded.
  auto result = run("echo one; echo two >&2; printf 'crlf\\r\\n'; printf last; exit 7",
                    {.Stdout = out, .Mode = ExecMode::Terminal});  // privileged wins over the mode
  ASSERT_TRUE(result.has_value()) << result.error().message();
  EXPECT_EQ(result->ExitCode, 7);
  EXPECT_EQ(out->text(), "one\ntwo\ncrlf\nlast\n");
  EXPECT_TRUE(tempDirIsEmpty());

  const auto args = recordedArgs(work_ / "args");
  ASSERT_EQ(args.size(), 2u);
  const std::string scriptPrefix = tmp_.path().string() + "/morvek-priv-";
  if (GetParam().name == "darwin") {
    EXPECT_EQ(args[0], "-e");
    EXPECT_TRUE(args[1].starts_with("do shell script \"bash '" + scriptPrefix)) << args[1];
    EXPECT_TRUE(args[1].ends_with(".sh'\" with administrator privileges")) << args[1];
  } else {
    EXPECT_EQ(args[0], "bash");
    EXPECT_TRUE(args[1].starts_with(scriptPrefix) && args[1].ends_with(".sh")) << args[1];
  }
}

TEST_P(PrivilegedTest, ExportsValuesIntact) {
  // Holds what a shell would otherwise act on: both kinds of quote, a backslash, a variable,
  // backticks and a newline.
  const std::string tricky = "it's \"quoted\" \\ $HOME `x`\nsecond line";
  const std::string output = work_ / "value";
  // PATH is given in Env too, but buildEnvExports skips it there, so it must arrive through the
  // merged map.
  auto result =
      run("printf %s \"$TRICKY\" > '" + output + "'; printf %s \"$PATH\" > '" + output + ".path'",
          {.Env = {{"TRICKY", tricky}, {"PATH", "/custom/bin:/usr/bin:/bin"}}});
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->ExitCode, 0);
  EXPECT_EQ(testing::readFile(output), tricky);
  EXPECT_EQ(testing::readFile(output + ".path"), "/custom/bin:/usr/bin:/bin");
}

TEST_P(PrivilegedTest, CancelledPasswordPromptGivesTheLaunchersStatus) {
  // Overrides the fixture's "0" until this test ends.
  ScopedEnv cancel("MORVEK_T_CANCEL", "1");
  auto result = run("touch '" + (work_ / "ran") + "'");
  ASSERT_TRUE(result.has_value());
  // The script did not run, so its exit-code file is still empty and the launcher's status is used
  // instead.
  EXPECT_EQ(result->ExitCode, GetParam().cancelledStatus);
  EXPECT_FALSE(std::filesystem::exists(work_ / "ran"));
  EXPECT_TRUE(tempDirIsEmpty());
}

TEST_P(PrivilegedTest, MissingLauncherIsAnError) {
  ScopedEnv path("PATH", "/nonexistent");
  auto result = run("true");
  ASSERT_FALSE(result.has_value());
  const std::string launcher = GetParam().name == "darwin" ? "osascript" : "pkexec";
  EXPECT_EQ(result.error().message(),
            "privileged execution failed: fork/exec " + launcher + ": No such file or directory");
  EXPECT_TRUE(tempDirIsEmpty());
}

// The third argument names each instance after its host, in place of an index.
INSTANTIATE_TEST_SUITE_P(Hosts, PrivilegedTest,
                         ::testing::Values(HostCase{"darwin", &darwinHost, 1},
                                           HostCase{"linux", &linuxHost, 126}),
                         [](const auto& info) { return info.param.name; });

TEST(PrivilegedTextTest, ScriptAndAppleScriptForms) {
  EXPECT_EQ(shellQuote("it's"), R"('it'\''s')");
  // X is in the merged map alone and is not exported; PATH takes the merged value, not "ignored".
  EXPECT_EQ(buildEnvExports({{"PATH", "/a b"}, {"X", "1"}}, {{"PATH", "ignored"}, {"Y", "y"}}),
            "export PATH='/a b'\nexport Y='y'\n");
  // The double quote in the paths shows that they are escaped for the redirections.
  EXPECT_EQ(privilegedScriptText("export Y='y'\n", "make", "/t/o\"ut.log", "/t/o\"ut.log.exit"),
            "#!/bin/bash\nexport Y='y'\n\n(make) > \"/t/o\\\"ut.log\" 2>&1\nEC=$?\n"
            "echo $EC > \"/t/o\\\"ut.log.exit\"\nexit $EC\n");
  EXPECT_EQ(BuildPrivilegedOsascript(R"(/tmp/a"b\c.sh)"),
            R"(do shell script "bash '/tmp/a\"b\\c.sh'" with administrator privileges)");
}

TEST(PrivilegedTextTest, ReadExitCode) {
  TempDir dir;
  struct Case {
    std::optional<std::string> content;
    int expected;
  };
  // Covers surrounding blanks, a negative number, and three inputs that hold no number; nullopt
  // stands for a file that does not exist.
  const Case cases[] = {{"7\n", 7},  {"  12 \n", 12}, {"-3", -3},
                        {"abc", -1}, {"", -1},        {std::nullopt, -1}};
  for (const Case& c : cases) {
    const std::string path = dir / "exit";
    // The cases share one path, so the previous file must go or the missing-file case would read
    // it.
    std::filesystem::remove(path);
    if (c.content) testing::writeFile(path, *c.content);
    EXPECT_EQ(readExitCode(path), c.expected) << c.content.value_or("<missing>");
  }
}

}  // namespace
}  // namespace morvek::tasks
