// Opening projects in coding tools as the page does it: through the dev bridge, with the
// built-in tool task files run by the task engine and stand-in tools first on PATH.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>

#include "shell/devserver/bridge_test_support.hpp"
#include "testing/files.hpp"
#include "testing/processes.hpp"
#include "testing/scoped_env.hpp"
#include "testing/temp_dir.hpp"

namespace morvek::app {
namespace {

using namespace std::chrono_literals;
using base::testing::eventually;
using base::testing::processAlive;
using base::testing::readFile;
using base::testing::writeScript;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::Json;

// A stand-in tool: it logs each call as "ARGS|WORKING DIRECTORY|MORVEK_PROJECT_DIR_ENCODED"
// and answers --version; `onVersion` runs before that answer.
std::string standInTool(const std::string& log, const std::string& onVersion = "") {
  return "#!/bin/sh\nprintf '%s|%s|%s\\n' \"$*\" \"$(pwd)\" \"$MORVEK_PROJECT_DIR_ENCODED\" >> " +
         log + "\nif [ \"$1\" = --version ]; then " + onVersion + " echo 1.0.0-stand-in; fi\n";
}

class OpenWithThroughBridgeTest : public testing::DevBridgeTest {
 protected:
  void SetUp() override {
    DevBridgeTest::SetUp();
    for (const std::string program : {"code", "cursor", "claude"}) {
      writeScript(stubs, program, standInTool(logOf(program)));
    }
    // The terminal window: runs the command line it is given, as a real one would.
    writeScript(stubs, "x-terminal-emulator", "#!/bin/sh\n[ \"$1\" = -e ] && shift\nexec \"$@\"\n");
    std::filesystem::create_directories(project);
    startApp();
  }

  std::string logOf(const std::string& program) { return root / (program + ".log"); }
  std::vector<std::string> calls(const std::string& program) {
    std::vector<std::string> lines;
    std::istringstream text(readFile(logOf(program)));
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
  }
  void makeVersionCheckSlow(const std::string& program) {
    writeScript(stubs, program, standInTool(logOf(program), "sleep 60;"));
  }

  // The ids of the summaries RunCodeTool answered with.
  static std::vector<std::string> stepIDs(const Json& answer) {
    std::vector<std::string> ids;
    for (const Json& step : answer["result"]) ids.push_back(step["id"]);
    return ids;
  }

  // The "openwith:" events so far as "step-event STEP STATUS" and "complete" lines.
  std::vector<std::string> openWithEvents() {
    std::vector<std::string> seen;
    for (const auto& event : events->events()) {
      if (event.name == "openwith:complete") seen.push_back("complete");
      if (event.name == "openwith:step-event" && event.data["type"] == "status") {
        seen.push_back("step-event " + event.data["step_id"].get<std::string>() + " " +
                       event.data["status"].get<std::string>());
      }
    }
    return seen;
  }

  base::testing::TempHome home;
  base::testing::TempDir root;
  base::testing::TempDir stubs;
  base::testing::ScopedEnv path{"PATH", stubs.path().string() + ":" + std::getenv("PATH")};
  const std::string project = root / "my project";
  // The project directory as one URL path segment: the temporary root has only letters,
  // digits, "-" and "/".
  const std::string encodedProject = std::regex_replace(
      std::regex_replace(project, std::regex("/"), "%2F"), std::regex(" "), "%20");
};

TEST_F(OpenWithThroughBridgeTest, TheSevenToolsInTheirOrder) {
  EXPECT_EQ(call("GetCodeTools"), ok(Json::parse(R"json([
    {"key": "cursor", "displayName": "Cursor", "description": "Open project in Cursor IDE"},
    {"key": "vscode", "displayName": "VS Code",
     "description": "Open project in Visual Studio Code"},
    {"key": "opencode", "displayName": "OpenCode",
     "description": "Open project in OpenCode (terminal AI agent)"},
    {"key": "claude-code", "displayName": "Claude Code",
     "description": "Open project in Claude Code (terminal AI agent)"},
    {"key": "claude-code-all", "displayName": "Claude Code (All Permissions)",
     "description": "Open project in Claude Code with all permissions enabled"},
    {"key": "claude-cowork", "displayName": "Claude Cowork",
     "description": "Open project in Claude Cowork (Claude Desktop)"},
    {"key": "claude-desktop", "displayName": "Claude Desktop",
     "description": "Launch Claude Desktop"}])json")));
}

TEST_F(OpenWithThroughBridgeTest, AToolIsCheckedThenLaunchedInTheProjectDirectory) {
  const struct {
    std::string key, program;
    std::vector<std::string> steps;
    std::string launch;  // the launch as the stand-in logged it
  } tools[] = {
      {"vscode", "code", {"verify-vscode", "open-vscode-linux"}, "."},
      {"cursor", "cursor", {"verify-cursor", "open-cursor-linux"}, "."},
      // In a terminal window, with the run's variables exported there.
      {"claude-code-all",
       "claude",
       {"verify-claude-code", "open-claude-code-all-linux"},
       "--dangerously-skip-permissions"},
  };
  int runs = 0;
  std::vector<std::string> reported;
  for (const auto& tool : tools) {
    SCOPED_TRACE(tool.key);
    const Json answer = call("RunCodeTool", {tool.key, project});
    ASSERT_EQ(answer["ok"], true) << answer;
    EXPECT_EQ(stepIDs(answer), tool.steps);
    const Json complete = awaitEvent("openwith:complete", ++runs);
    ASSERT_EQ(complete["success"], true) << complete;
    EXPECT_FALSE(complete.contains("error"));
    ASSERT_EQ(complete["steps"].size(), 2u);
    EXPECT_FALSE(complete["duration"].get<std::string>().empty());

    const std::string launched = tool.launch + "|" + project + "|" + encodedProject;
    ASSERT_TRUE(eventually([&] { return calls(tool.program).size() == 2; }, 30s));
    EXPECT_THAT(calls(tool.program)[0], ::testing::StartsWith("--version|"));
    EXPECT_EQ(calls(tool.program)[1], launched);

    // The steps reported in order, and the end after the last of them.
    reported.insert(reported.end(), {"step-event " + tool.steps[0] + " running",
                                     "step-event " + tool.steps[0] + " success",
                                     "step-event " + tool.steps[1] + " running",
                                     "step-event " + tool.steps[1] + " success", "complete"});
    awaitEventsSoFar();
    EXPECT_EQ(openWithEvents(), reported);

    const Json recent = call("GetRecentProjects");
    ASSERT_EQ(recent["ok"], true);
    ASSERT_EQ(recent["result"].size(), 1u);
    EXPECT_EQ(recent["result"][0]["path"], project);
    EXPECT_EQ(recent["result"][0]["name"], "my project");
  }
  EXPECT_EQ(call("GetTrackedProcesses"), ok(Json::array()));
}

TEST_F(OpenWithThroughBridgeTest, OneRunAtATimeCancelAndUnknownTools) {
  EXPECT_EQ(call("CancelCodeTool"), failed("no code tool action is currently running"));
  EXPECT_EQ(call("RunCodeTool", {"../openwith/vscode", project}),
            failed("task file not found for tool \"../openwith/vscode\": "
                   "open tasks/openwith/../openwith/vscode.yaml: file does not exist"));
  EXPECT_EQ(call("CancelCodeTool"), failed("no code tool action is currently running"));

  makeVersionCheckSlow("code");
  ASSERT_EQ(call("RunCodeTool", {"vscode", project})["ok"], true);
  ASSERT_TRUE(eventually([&] { return calls("code").size() == 1; }, 30s));
  EXPECT_EQ(call("RunCodeTool", {"cursor", project}),
            failed("a code tool action is already in progress"));
  EXPECT_EQ(call("CancelCodeTool"), ok(nullptr));
  const Json cancelled = awaitEvent("openwith:complete", 1);
  EXPECT_EQ(cancelled["success"], false);
  ASSERT_EQ(cancelled["steps"].size(), 2u) << cancelled;
  EXPECT_EQ(cancelled["steps"][0]["status"], "failed");
  EXPECT_EQ(cancelled["steps"][1]["status"], "skipped");
  awaitEventsSoFar();
  EXPECT_EQ(events->count("openwith:complete"), 1);
  EXPECT_EQ(call("CancelCodeTool"), failed("no code tool action is currently running"));
  EXPECT_THAT(calls("code"), ElementsAre(::testing::StartsWith("--version|")));
  EXPECT_TRUE(call("GetRecentProjects")["result"].empty());
  EXPECT_TRUE(calls("cursor").empty());

  // Idle again: the next run starts. Claude Desktop has no Linux variant: its check fails
  // with the engine's message and its launch is skipped.
  ASSERT_EQ(call("RunCodeTool", {"claude-desktop", project})["ok"], true);
  const Json unavailable = awaitEvent("openwith:complete", 2);
  EXPECT_EQ(unavailable["success"], false);
  ASSERT_EQ(unavailable["steps"].size(), 2u) << unavailable;
  EXPECT_EQ(unavailable["steps"][0]["error"],
            "failed to install \"claude-desktop\": no install command for tool "
            "\"claude-desktop\" on platform \"linux\"");
  EXPECT_EQ(unavailable["steps"][1]["status"], "skipped");
}

TEST_F(OpenWithThroughBridgeTest, AToolRunLeavesRunningProcessesAlone) {
  // A development server left running by an earlier run.
  auto started = test->app->executor()->Execute(
      base::CancelToken(), "sleep 60",
      {.Mode = tasks::ExecMode::Background, .StepName = "Dev server", .ProjectDir = project});
  ASSERT_TRUE(started && started->ExitCode == 0);
  const auto tracked = test->app->executor()->TrackedProcesses();
  ASSERT_EQ(tracked.size(), 1u);

  ASSERT_EQ(call("RunCodeTool", {"vscode", project})["ok"], true);
  EXPECT_EQ(awaitEvent("openwith:complete", 1)["success"], true);
  EXPECT_TRUE(processAlive(tracked[0].PID));
  const Json listed = call("GetTrackedProcesses");
  ASSERT_EQ(listed["result"].size(), 1u) << listed;
  EXPECT_EQ(listed["result"][0]["pid"], tracked[0].PID);
}

TEST_F(OpenWithThroughBridgeTest, AnEditorIsTheUsersProgramAndOutlivesWhatStopsProcesses) {
  // An editor whose launcher stays in the foreground, as an AppImage's does.
  const std::string pidFile = root / "editor.pid";
  writeScript(stubs, "code",
              standInTool(logOf("code")) + "if [ \"$1\" = . ]; then echo $$ > '" + pidFile +
                  "'; exec sleep 60; fi\n");
  ASSERT_EQ(call("RunCodeTool", {"vscode", project})["ok"], true);
  EXPECT_EQ(awaitEvent("openwith:complete", 1)["success"], true);
  const int editor = base::testing::readPidFile(pidFile);
  ASSERT_GT(editor, 0);

  // Not a background process of ours: not listed, in a session of its own, and left alone
  // by what stops background processes (a new installation stops them the same way).
  EXPECT_EQ(call("GetTrackedProcesses"), ok(Json::array()));
  EXPECT_EQ(::getsid(editor), editor);
  EXPECT_EQ(call("KillAllProcesses"), ok(nullptr));
  test->app->executor()->KillTracked();
  EXPECT_TRUE(processAlive(editor));
  ::kill(editor, SIGKILL);
}

}  // namespace
}  // namespace morvek::app
