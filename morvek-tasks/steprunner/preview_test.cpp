/*
 * Checks previews from task file text to the JSON they are written as. The expected strings are
 * compared whole, so a change in key order or in which empty fields are left out shows up as a
 * failure. The last test covers errors, which must reach the caller as the parser or the sort made
 * them.
 */
#include "steprunner/preview.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

namespace morvek::tasks::steprunner {
namespace {

using Json = nlohmann::ordered_json;

TEST(PreviewTest, ListsEveryStepInDependencyOrderWithSortedVariablesAndPorts) {
  auto preview = PreviewString(R"(version: 1
env:
  ZED: {description: Last, required: true, secret: true}
  ALPHA: {default: a}
ports:
  WEB: {preferred: 3000, description: Web server}
  API: {preferred: 4000}
steps:
  - {id: run, name: Run, type: command, run: npm start, mode: background, depends_on: [deps]}
  - {id: win, name: Windows only, type: command, run: {windows: dir}, platforms: [windows]}
  - {id: deps, name: Deps, type: tool_check, tool: node}
tools:
  node: {}
)");
  ASSERT_TRUE(preview.has_value()) << preview.error().message();
  // The two steps without dependencies come first in file order, and "run" follows once "deps" is
  // placed, although the file lists it first.
  EXPECT_EQ(preview->ExecutionOrder, (std::vector<std::string>{"win", "deps", "run"}));

  const Json json = *preview;
  // Empty fields are absent from a summary: "win" declares no mode or dependencies, so neither key
  // appears.
  EXPECT_EQ(
      json["step_summaries"].dump(),
      R"([{"id":"win","name":"Windows only","type":"command","platforms":["windows"]},)"
      R"({"id":"deps","name":"Deps","type":"tool_check","tool":"node"},)"
      R"({"id":"run","name":"Run","type":"command","mode":"background","depends_on":["deps"]}])");
  // "required" is written even when false, while "secret" and "description" appear only when set.
  EXPECT_EQ(json["env_vars"].dump(),
            R"([{"name":"ALPHA","default":"a","required":false},)"
            R"({"name":"ZED","description":"Last","required":true,"secret":true}])");
  EXPECT_EQ(
      json["ports"].dump(),
      R"([{"name":"API","preferred":4000},{"name":"WEB","preferred":3000,"description":"Web server"}])");
  // An ordered_json iterates in insertion order, so this pins the order in which the sections are
  // written.
  std::vector<std::string> keys;
  for (const auto& [key, value] : json.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"file", "execution_order", "step_summaries", "env_vars",
                                            "ports"}));
  EXPECT_EQ(json["file"]["Steps"][0]["id"], "run");  // the file as written
}

TEST(PreviewTest, LeavesOutVariablesAndPortsWhenNoneAreDeclared) {
  std::istringstream input("version: 1\nsteps: [{id: s, name: S, type: write_env}]\n");
  auto preview = PreviewReader(input);
  ASSERT_TRUE(preview.has_value());
  // The preview's own variable and port lists vanish when empty, whereas the embedded file keeps
  // its undeclared sections as null.
  EXPECT_EQ(
      Json(*preview).dump(),
      R"({"file":{"Version":"1","Env":null,"Ports":null,"Tools":null,)"
      R"("Steps":[{"id":"s","name":"S","type":"write_env","run":null}]},)"
      R"("execution_order":["s"],"step_summaries":[{"id":"s","name":"S","type":"write_env"}]})");
}

TEST(PreviewTest, ReturnsErrorsUnchanged) {
  // Each step waits for the other, so neither can be placed first and the count stays at 0 of 2.
  auto cycle = PreviewString(
      "version: 1\nsteps:\n  - {id: a, name: A, type: write_env, depends_on: [b]}\n"
      "  - {id: b, name: B, type: write_env, depends_on: [a]}\n");
  ASSERT_FALSE(cycle.has_value());
  EXPECT_TRUE(is(cycle.error(), ErrCyclicDependency));
  EXPECT_EQ(cycle.error().message(),
            "steprunner: cyclic dependency detected: processed 0 of 2 steps");

  auto noSteps = PreviewString("version: 1\nsteps: []\n");
  ASSERT_FALSE(noSteps.has_value());
  // Compared directly instead of through is(), since the sentinel itself is expected here, with no
  // detail added.
  EXPECT_TRUE(noSteps.error() == ErrNoSteps);

  // A missing required variable is a run-time matter; previews do not resolve variables.
  EXPECT_TRUE(PreviewString("version: 1\nenv: {K: {required: true}}\n"
                            "steps: [{id: s, name: S, type: write_env}]\n")
                  .has_value());
}

}  // namespace
}  // namespace morvek::tasks::steprunner
