#include "runner/runner.hpp"

#include <gtest/gtest.h>

#include "executor/shell_executor.hpp"
#include "output/callback.hpp"

namespace morvek::tasks {
namespace {

Runner runnerIn(std::string workDir) {
  return Runner(std::make_shared<ShellExecutor>(std::nullopt, NewProcTracker(), linuxHost()),
                NewCallbackFormatter(nullptr), std::move(workDir), {}, false);
}

TEST(RunnerTest, ResolvesStepDirectories) {
  struct Case {
    std::string workDir, dir, expected;
  };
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

}  // namespace
}  // namespace morvek::tasks
