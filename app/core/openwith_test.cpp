// The open-with concern driven in-process: the built-in tool task files run by the task
// engine, with stand-in tools first on PATH.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "testing/files.hpp"
#include "testing/test_app.hpp"

namespace morvek::app {
namespace {

using namespace std::chrono_literals;
using base::testing::eventually;
using base::testing::readFile;
using base::testing::ScopedEnv;
using base::testing::TempDir;
using base::testing::TempHome;
using base::testing::writeScript;
using ::testing::ElementsAre;
using testing::errorOf;
using ::testing::StartsWith;
using testing::TestApp;
using Json = nlohmann::json;

// A stand-in tool: it logs each call as "ARGS|WORKING DIRECTORY" and answers --version;
// `onVersion` runs before that answer.
std::string standInTool(const std::string& log, const std::string& onVersion = "") {
  // The call is logged before the version branch, so a call that then hangs in `onVersion` still
  // shows up in the log. `onVersion` is pasted straight in front of the echo and must therefore
  // end with its own semicolon, as "sleep 60;" does. A call with other arguments skips the branch
  // and exits with 0.
  return "#!/bin/sh\nprintf '%s|%s\\n' \"$*\" \"$(pwd)\" >> '" + log +
         "'\nif [ \"$1\" = --version ]; then " + onVersion + " echo 1.0.0-stand-in; fi\n";
}

// Members are built in declaration order, and the order matters: `stubs` comes before `path`,
// whose initializer reads it, `root` before `project`, and `path` before `test`, so that the app
// is constructed with the changed PATH already in place.
class OpenWithTest : public ::testing::Test {
 protected:
  OpenWithTest() {
    for (const std::string program : {"code", "cursor"}) {
      writeScript(stubs, program, standInTool(logOf(program)));
    }
    std::filesystem::create_directories(project);
  }
  // Runs while the temporary folders and the changed PATH still exist, because members are
  // destroyed only afterwards. A test may already have closed the app itself, so beforeClose has
  // to stand a second call.
  void TearDown() override { test.app->beforeClose(); }

  OpenWith& openWith() { return test.app->openWith(); }

  std::string logOf(const std::string& program) { return root / (program + ".log"); }
  std::vector<std::string> calls(const std::string& program) {
    std::vector<std::string> lines;
    // The log file appears with the first call, so a missing file means no calls yet rather than
    // an error.
    std::istringstream text(std::filesystem::exists(logOf(program)) ? readFile(logOf(program))
                                                                    : "");
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
  }

  TempHome userHome;
  TempDir root;
  TempDir stubs;
  ScopedEnv path{"PATH", stubs.path().string() + ":" + std::getenv("PATH")};
  // The space shows up a step that passes the folder to a shell without quoting it.
  const std::string project = root / "my project";
  TestApp test;
};

TEST_F(OpenWithTest, TheSevenToolsInTheirOrder) {
  std::vector<std::string> keys;
  for (const CodeToolInfo& tool : openWith().GetCodeTools()) keys.push_back(tool.Key);
  EXPECT_THAT(keys, ElementsAre("cursor", "vscode", "opencode", "claude-code", "claude-code-all",
                                "claude-cowork", "claude-desktop"));
}

TEST_F(OpenWithTest, AToolIsCheckedThenLaunchedInTheProjectAndTheProjectIsRecent) {
  // A tool's key and the program it runs may differ: "vscode" runs `code`, so the log is looked up
  // by program and the run is started by key.
  const struct {
    std::string key, program;
    std::vector<std::string> steps;
  } tools[] = {{"vscode", "code", {"verify-vscode", "open-vscode-linux"}},
               {"cursor", "cursor", {"verify-cursor", "open-cursor-linux"}}};
  // Counts completions over both tools, because the shell keeps the first run's event: the second
  // round must wait for number 2 or it would read the first one again.
  size_t runs = 0;
  for (const auto& tool : tools) {
    SCOPED_TRACE(tool.key);
    // The step list comes back when the run starts; how the run ended is known only from the
    // completion event awaited below.
    const auto steps = openWith().RunCodeTool(tool.key, project);
    ASSERT_TRUE(steps) << steps.error().message();
    std::vector<std::string> ids;
    for (const tasks::StepSummary& step : *steps) ids.push_back(step.ID);
    EXPECT_EQ(ids, tool.steps);
    const Json complete = test.shell.awaitEvent("openwith:complete", ++runs);
    ASSERT_EQ(complete["success"], true) << complete;
    // The completion event does not prove that the launched tool has written its line yet, so the
    // log is polled: one line from the check, one from the launch.
    ASSERT_TRUE(eventually([&] { return calls(tool.program).size() == 2; }, 30s));
    EXPECT_THAT(calls(tool.program)[0], StartsWith("--version|"));
    EXPECT_EQ(calls(tool.program)[1], ".|" + project);
  }
  const auto recent = test.app->processes().GetRecentProjects().value();
  // Both runs used the same folder, which must give one entry, not two.
  ASSERT_EQ(recent.size(), 1u);
  EXPECT_EQ(recent[0].Name, "my project");
  // A tool run stops no background process, and leaves none of its own.
  EXPECT_TRUE(test.app->processes().GetTrackedProcesses().empty());
}

TEST_F(OpenWithTest, OneRunAtATimeCancelAndUnknownTools) {
  EXPECT_EQ(errorOf(openWith().CancelCodeTool()), "no code tool action is currently running");
  // The joined path would lead back to the real vscode file, so this failure shows that a key with
  // ".." in it is not resolved to a tool.
  EXPECT_EQ(errorOf(openWith().RunCodeTool("../openwith/vscode", project)),
            "task file not found for tool \"../openwith/vscode\": "
            "open tasks/openwith/../openwith/vscode.yaml: file does not exist");

  writeScript(stubs, "code", standInTool(logOf("code"), "sleep 60;"));
  ASSERT_TRUE(openWith().RunCodeTool("vscode", project));
  ASSERT_TRUE(eventually([&] { return calls("code").size() == 1; }, 30s));
  EXPECT_EQ(errorOf(openWith().RunCodeTool("cursor", project)),
            "a code tool action is already in progress");
  ASSERT_TRUE(openWith().CancelCodeTool());
  const Json cancelled = test.shell.awaitEvent("openwith:complete", 1);
  EXPECT_EQ(cancelled["success"], false);
  // The interrupted step counts as failed, and the launch after it, which never began, as skipped.
  EXPECT_EQ(cancelled["steps"][0]["status"], "failed");
  EXPECT_EQ(cancelled["steps"][1]["status"], "skipped");
  EXPECT_EQ(calls("code").size(), 1u);  // never launched
  EXPECT_TRUE(calls("cursor").empty());
  EXPECT_TRUE(test.app->processes().GetRecentProjects().value().empty());

  // Idle again: the next run starts, and closing the program ends it and refuses the next.
  ASSERT_TRUE(openWith().RunCodeTool("vscode", project));
  // The log is appended to across runs: one line from the cancelled run plus this one makes 2.
  ASSERT_TRUE(eventually([&] { return calls("code").size() == 2; }, 30s));
  test.app->beforeClose();
  // Counted without waiting, so beforeClose must have sent the ended run's completion before it
  // returned.
  EXPECT_EQ(test.shell.count("openwith:complete"), 2u);
  EXPECT_EQ(errorOf(openWith().CancelCodeTool()), "no code tool action is currently running");
  EXPECT_EQ(errorOf(openWith().RunCodeTool("vscode", project)), "the program is closing");
}

}  // namespace
}  // namespace morvek::app
