/*
 * Checks how the runner resolves directories, infers a background port and carries out steps by
 * their type. The first two tests call one function over a table of cases. The last sends a whole
 * step file through Run with an executor that only records what it is asked, then compares the
 * recorded calls, the reported errors and the result.
 */
#include "runner/runner.hpp"

#include <gtest/gtest.h>

#include "executor/shell_executor.hpp"
#include "output/callback.hpp"

namespace morvek::tasks {
namespace {

// Enough of a runner for resolveDir, which reads only the working directory; no step is run, so
// the executor gets no command.
Runner runnerIn(std::string workDir) {
  return Runner(std::make_shared<ShellExecutor>(std::nullopt, NewProcTracker(), linuxHost()),
                NewCallbackFormatter(nullptr), std::move(workDir), {}, false);
}

TEST(RunnerTest, ResolvesStepDirectories) {
  struct Case {
    std::string workDir, dir, expected;
  };
  // The join adds its own slash, so "/p/" and "./a//b/" become "/p//./a//b/" before cleaning gives
  // "/p/a/b". Going up from an absolute path stops at the root, while a relative one may keep its
  // leading "..".
  const Case cases[] = {
      {"/p", "sub/../app", "/p/app"},
      {"/p", "/abs", "/abs"},
      {"/p", "", "/p"},
      {"/p/", "./a//b/", "/p/a/b"},
      {"/p", "../../..", "/"},
      {"", "a/../b", "b"},
      {"", "", ""},
      {"rel", "../x", "x"},
      {"", "../x", "../x"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(runnerIn(c.workDir).resolveDir(c.dir), c.expected) << c.workDir << " + " << c.dir;
  }
}

TEST(RunnerTest, InfersTheBackgroundPortFromTheStepEnv) {
  using Map = std::map<std::string, std::string>;
  struct Case {
    Map stepEnv, portEnv;
    std::string expected;
  };
  // An allocated port wins over the one written in the step, and an empty value is passed over for
  // the next name. The map sorts SERVER_PORT before VITE_PORT, yet 5173 is expected: the fixed
  // order of names decides, not the map's.
  const Case cases[] = {
      {{{"PORT", "3000"}}, {{"PORT", "3001"}}, "3001"},
      {{{"VITE_PORT", "5173"}}, {}, "5173"},
      {{{"PORT", ""}, {"DEV_PORT", "8000"}}, {}, "8000"},
      {{{"SERVER_PORT", "9000"}, {"VITE_PORT", "5173"}}, {}, "5173"},
      {{}, {{"PORT", "3001"}}, ""},  // declared ports alone are not consulted
      {{{"OTHER", "1"}}, {}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(inferPort(c.stepEnv, c.portEnv), c.expected);
}

// Answers every command with exit status 0 and keeps the options it was given.
class RecordingExecutor final : public Executor {
 public:
  Result<ExecResult> Execute(const CancelToken&, const std::string&, ExecOpts opts) override {
    modes.push_back(opts.Mode);
    stepIDs.push_back(opts.StepID);
    return ExecResult{.ExitCode = 0};
  }

  // Each call appends once to both lists, so the same index in each belongs to the same command.
  std::vector<ExecMode> modes;
  std::vector<std::string> stepIDs;  // which step each command belongs to
};

// A file handed to the runner without validation: each command step's mode text becomes the
// executor's mode, and a step type that names none fails its step.
TEST(RunnerTest, RunsStepsByTheirTypeAndModeTexts) {
  // The texts are matched exactly: "Background" with a capital and the unknown "daemon" both fall
  // back to the foreground.
  const std::pair<std::string, ExecMode> modes[] = {
      {"", ExecMode::Foreground},           {"foreground", ExecMode::Foreground},
      {"background", ExecMode::Background}, {"terminal", ExecMode::Terminal},
      {"Background", ExecMode::Foreground}, {"daemon", ExecMode::Foreground},
  };
  StepFile file{.Version = "1"};
  std::vector<ExecMode> expectedModes;
  std::vector<std::string> expectedStepIDs;
  for (const auto& [text, mode] : modes) {
    file.Steps.push_back({.ID = "mode " + text,
                          .Name = text,
                          .Type = StepType::Command,
                          .Run = PlatformString{"true"},
                          .Mode = text});
    expectedModes.push_back(mode);
    expectedStepIDs.push_back("mode " + text);
  }
  // Type is left unset and only the text is given, which should lead to the runner's unknown-type
  // failure without reaching the executor.
  file.Steps.push_back({.ID = "shell", .Name = "Shell", .UnknownType = "shell"});

  auto executor = std::make_shared<RecordingExecutor>();
  std::vector<std::string> errors;
  // The callback holds `errors` by reference, so the list is declared before the runner and
  // outlives it.
  Runner runner(executor, NewCallbackFormatter([&](const StepEvent& event) {
                  if (event.Type == EventType::Error) errors.push_back(event.Error);
                }),
                "/p", {}, false);
  auto result = runner.Run(CancelToken(), file);
  ASSERT_TRUE(result.has_value()) << result.error().message();
  EXPECT_EQ(executor->modes, expectedModes);
  EXPECT_EQ(executor->stepIDs, expectedStepIDs);
  // Taking the last result relies on steps without dependencies keeping their order in the file,
  // as the expected lists do.
  const StepResult& unknown = result->Steps->back();
  EXPECT_EQ(unknown.StepID, "shell");
  EXPECT_EQ(unknown.Status, StepStatus::Failed);
  EXPECT_EQ(unknown.Error, "unknown step type: shell");
  // The reported event puts the title before the message, while the step's result carries the
  // message alone.
  EXPECT_EQ(errors, std::vector<std::string>{"Unknown Step Type: unknown step type: shell"});
  EXPECT_FALSE(result->Success);
}

}  // namespace
}  // namespace morvek::tasks
