#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <regex>

#include "executor/shell_executor.hpp"
#include "model/base_names.hpp"
#include "testing/eventually.hpp"
#include "testing/files.hpp"
#include "testing/processes.hpp"
#include "testing/scoped_env.hpp"
#include "testing/temp_dir.hpp"

namespace morvek::tasks {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

class TerminalTest : public ::testing::Test {
 protected:
  Result<ExecResult> run(std::shared_ptr<Host> host, const std::string& command, ExecOpts opts) {
    opts.Mode = ExecMode::Terminal;
    ShellExecutor executor(std::nullopt, NewProcTracker(), std::move(host));
    return executor.Execute(CancelToken(), command, std::move(opts));
  }

  TempDir bin_, work_;
  // The emulator runs a login shell: a home of its own keeps the user's profile out of it.
  testing::TempHome home_;
  ScopedEnv path_{"PATH", bin_.path().string() + ":/usr/bin:/bin"};
  const std::string record_ = work_ / "args";
};

// The script that the AppleScript handed to Terminal sources; empty when it is not that.
std::string sourcedScript(const std::string& appleScript) {
  static const std::regex handed(
      "\ntell application \"Terminal\"\n\tdo script \"\\. '([^']+)'\"\n\tactivate\nend tell");
  std::smatch match;
  return std::regex_match(appleScript, match, handed) ? match[1].str() : "";
}

TEST_F(TerminalTest, DarwinHandsTerminalOnlyAPrivateScriptThatRemovesItself) {
  testing::writeScript(bin_, "osascript", "#!/bin/sh\nprintf '%s' \"$2\" > '" + record_ + "'\n");
  auto result = run(darwinHost(), "npm run dev",
                    {.Env = {{"PORT", "3000"}, {"PATH", "/usr/bin:/bin"}, {"API_TOKEN", "secret"}},
                     .Dir = "/Users/dev/my app"});
  ASSERT_TRUE(result.has_value()) << result.error().message();
  EXPECT_EQ(result->ExitCode, 0);
  // What Terminal's shell is given to type, and keeps in its history, names the script only.
  const std::string appleScript = testing::readFile(record_);
  const std::string script = sourcedScript(appleScript);
  ASSERT_FALSE(script.empty()) << appleScript;
  EXPECT_TRUE(script.starts_with(std::filesystem::temp_directory_path().string())) << script;
  EXPECT_EQ(std::filesystem::status(script).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_EQ(testing::readFile(script),
            "rm -f -- '" + script +
                "'\ncd '/Users/dev/my app' && export PATH='/usr/bin:/bin' && export "
                "API_TOKEN='secret' && export PORT='3000' && npm run dev\n");
  std::filesystem::remove(script);

  // Sourced by a shell, as Terminal's does, the script is gone and the line ran intact.
  const std::string dir = work_ / "it's a \"dir\" \\ here";
  std::filesystem::create_directory(dir);
  const std::string value = "it's \"v\" \\ $HOME\nnext";
  const std::string output = work_ / "seen";
  result = run(darwinHost(), "{ pwd; printf %s \"$VALUE\"; } > '" + output + "'",
               {.Env = {{"VALUE", value}}, .Dir = dir});
  ASSERT_TRUE(result.has_value()) << result.error().message();
  const std::string second = sourcedScript(testing::readFile(record_));
  ASSERT_FALSE(second.empty());
  auto sourced =
      runProcess({.program = "/bin/sh", .args = {"-c", ". \"$1\"", "sh", second}}, CancelToken());
  ASSERT_TRUE(sourced && sourced->code == 0);
  EXPECT_EQ(testing::readFile(output), dir + "\n" + value);
  EXPECT_FALSE(std::filesystem::exists(second));
}

TEST_F(TerminalTest, DarwinReportsAFailingOsascript) {
  testing::writeScript(bin_, "osascript",
                       "#!/bin/sh\nprintf '%s' \"$2\" > '" + record_ + "'\nexit 1\n");
  auto result = run(darwinHost(), "true", {});
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message(), "failed to open Terminal.app: exit status 1");
  // No Terminal will run the script: it is gone.
  const std::string script = sourcedScript(testing::readFile(record_));
  ASSERT_FALSE(script.empty());
  EXPECT_FALSE(std::filesystem::exists(script));
}

TEST_F(TerminalTest, LinuxRunsTheLineInTheTerminalEmulatorIntact) {
  // The stand-in emulator records its arguments and runs the command it was given.
  testing::writeScript(
      bin_, "x-terminal-emulator",
      "#!/bin/bash\nprintf '%s\\0' \"$@\" > '" + record_ + "'\nshift\nexec \"$@\"\n");
  const std::string dir = work_ / "it's a \"dir\" \\ with\nbreak";
  std::filesystem::create_directory(dir);
  const std::string value = "it's \"v\" \\ $HOME\nnext";
  const std::string output = work_ / "seen";
  auto result = run(linuxHost(), "{ pwd; printf %s \"$VALUE\"; } > '" + output + "'",
                    {.Env = {{"VALUE", value}}, .Dir = dir});
  ASSERT_TRUE(result.has_value()) << result.error().message();
  EXPECT_TRUE(testing::eventually([&] { return std::filesystem::exists(output); }));
  EXPECT_TRUE(testing::eventually([&] { return testing::readFile(output) == dir + "\n" + value; }))
      << testing::readFile(output);
  // The variables reach the window's shell through a private script, not its command line,
  // and the script is gone once the shell has read it.
  const std::string args = testing::readFile(record_);
  EXPECT_TRUE(args.starts_with(std::string("-e\0bash\0-l\0", 11))) << args;
  EXPECT_EQ(args.find("VALUE"), std::string::npos) << args;
  const std::string script = args.substr(11, args.find('\0', 11) - 11);
  EXPECT_TRUE(script.starts_with(std::filesystem::temp_directory_path().string())) << script;
  EXPECT_FALSE(std::filesystem::exists(script));
}

TEST_F(TerminalTest, TheWindowOutlivesTheHostThatOpenedIt) {
  const std::string pidFile = work_ / "emulator.pid";
  testing::writeScript(bin_, "x-terminal-emulator",
                       "#!/bin/sh\necho $$ > '" + pidFile + "'\nexec sleep 60\n");
  std::shared_ptr<Host> host = linuxHost();
  ASSERT_TRUE(host->openTerminal(CancelToken(), "true").has_value());
  const int emulator = testing::readPidFile(pidFile);
  ASSERT_GT(emulator, 0);
  // The host's end stops only its wait for the emulator, at once rather than in 60 seconds.
  host.reset();
  EXPECT_TRUE(testing::processAlive(emulator));
  ::kill(emulator, SIGKILL);
  ::waitpid(emulator, nullptr, 0);
}

TEST_F(TerminalTest, LinuxWithoutAnEmulatorSaysWhatItTried) {
  ScopedEnv path("PATH", bin_.path().string());
  auto result = run(linuxHost(), "true", {});
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message(),
            "failed to open a terminal window: no terminal emulator found on PATH (tried "
            "x-terminal-emulator, gnome-terminal, konsole, xfce4-terminal, mate-terminal, kitty, "
            "alacritty, foot, xterm)");
}

}  // namespace
}  // namespace morvek::tasks
