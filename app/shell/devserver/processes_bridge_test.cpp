// The background processes and the recent projects as the page lists and changes them,
// through the dev bridge, with real processes tracked by the App's executor.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ctime>
#include <regex>

#include "shell/devserver/bridge_test_support.hpp"
#include "testing/processes.hpp"
#include "testing/temp_dir.hpp"

namespace morvek::app {
namespace {

using namespace std::chrono_literals;
using base::testing::eventually;
using base::testing::processAlive;
using ::testing::ElementsAre;
using testing::Json;

// The processes are started straight on the App's executor, without an installation, and are then
// listed and stopped through the bridge as the page would.
class ProcessesThroughBridgeTest : public testing::DevBridgeTest {
 protected:
  void SetUp() override {
    DevBridgeTest::SetUp();
    startApp();
  }

  // Starts a tracked background process as a run's step would.
  pid_t startTracked(const std::string& projectDir, const std::string& stepName,
                     const std::string& port) {
    // Background mode is what lets this return while the sleep still runs. Exit code 0 therefore
    // means that the process was started, not that it ended.
    auto started = test->app->executor()->Execute(base::CancelToken(), "sleep 60",
                                                  {.Mode = tasks::ExecMode::Background,
                                                   .StepName = stepName,
                                                   .ProjectDir = projectDir,
                                                   .Port = port});
    EXPECT_TRUE(started && started->ExitCode == 0);
    // The process is found by its project directory, so each call in a test needs a directory of
    // its own; with a shared one the first match would be returned.
    for (const tasks::TrackedProc& tracked : test->app->executor()->TrackedProcesses()) {
      if (tracked.ProjectDir == projectDir) return tracked.PID;
    }
    ADD_FAILURE() << "nothing tracked for " << projectDir;
    return 0;
  }

  // The result of a call with its objects' keys in the order they were sent.
  nlohmann::ordered_json orderedResult(const std::string& method) {
    // Posts to the bridge directly because Json sorts an object's keys, which would hide the order
    // they were sent in.
    auto client = testing::clientFor("http://127.0.0.1:" + std::to_string(shell->port()));
    auto response =
        client.Post("/__bridge/call", {{"X-Morvek-Token", shell->token()}},
                    Json{{"method", method}, {"args", Json::array()}}.dump(), "application/json");
    // A null result has size 0, so a caller that checks the size fails there.
    if (!response) return nullptr;
    return nlohmann::ordered_json::parse(response->body, nullptr, false)["result"];
  }

  // Asks the bridge anew on each call, so two calls may see different lists.
  Json listed() {
    const Json answer = call("GetTrackedProcesses");
    EXPECT_EQ(answer["ok"], true) << answer;
    return answer["result"];
  }

  static std::vector<std::string> keysOf(const nlohmann::ordered_json& object) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items()) keys.push_back(key);
    return keys;
  }

  std::vector<std::string> recentPaths() {
    std::vector<std::string> paths;
    // Kept in a variable because looping straight over a part of the call's answer would refer
    // into a temporary that is already gone.
    const Json recent = call("GetRecentProjects");
    for (const Json& project : recent["result"]) paths.push_back(project["path"]);
    return paths;
  }
};

TEST_F(ProcessesThroughBridgeTest, TrackedProcessesAreListedAndStopped) {
  EXPECT_EQ(call("GetTrackedProcesses"), ok(Json::array()));

  const pid_t server = startTracked("/work/site", "Start the web server", "8123");
  // The empty port marks a process that serves nothing; it shows how the list treats a missing
  // value.
  const pid_t watcher = startTracked("/work/other", "Watch the sources", "");
  const nlohmann::ordered_json processes = orderedResult("GetTrackedProcesses");
  ASSERT_EQ(processes.size(), 2u) << processes;
  for (const nlohmann::ordered_json& process : processes) {
    // A 24-hour clock time with leading zeros: "09:05:59" matches, "9:05:59" and "24:00:00" do
    // not.
    EXPECT_TRUE(std::regex_match(process["startedAt"].get<std::string>(),
                                 std::regex(R"(([01]\d|2[0-3]):[0-5]\d:[0-5]\d)")))
        << process;
    // The entries are told apart by process id, so the test doesn't depend on their order.
    if (process["pid"] == server) {
      EXPECT_THAT(keysOf(process),
                  ElementsAre("pid", "stepName", "projectDir", "port", "startedAt"));
      EXPECT_EQ(process["stepName"], "Start the web server");
      EXPECT_EQ(process["projectDir"], "/work/site");
      EXPECT_EQ(process["port"], "8123");
    } else {
      EXPECT_EQ(process["pid"], watcher);
      // An empty port is left out of the object rather than sent as empty text.
      EXPECT_THAT(keysOf(process), ElementsAre("pid", "stepName", "projectDir", "startedAt"));
      EXPECT_EQ(process["stepName"], "Watch the sources");
    }
  }

  // One project's processes, then the rest.
  EXPECT_EQ(call("KillProjectProcesses", {"/work/nothing-here"}), ok(nullptr));
  // A project with no processes is no error, and the others are left alone.
  EXPECT_EQ(listed().size(), 2u);
  EXPECT_EQ(call("KillProjectProcesses", {"/work/site"}), ok(nullptr));
  EXPECT_TRUE(eventually([&] { return !processAlive(server); }, 10s));
  EXPECT_TRUE(processAlive(watcher));
  ASSERT_EQ(listed().size(), 1u);
  EXPECT_EQ(listed()[0]["pid"], watcher);

  EXPECT_EQ(call("KillAllProcesses"), ok(nullptr));
  EXPECT_TRUE(eventually([&] { return !processAlive(watcher); }, 10s));
  EXPECT_EQ(call("GetTrackedProcesses"), ok(Json::array()));
}

// Seven projects are added in all, so the limit of five is exceeded both before and after the
// order is tested.
TEST_F(ProcessesThroughBridgeTest, TheFiveMostRecentProjectsNewestFirst) {
  EXPECT_EQ(call("GetRecentProjects"), ok(Json::array()));
  for (int n = 1; n <= 6; ++n) {
    const std::string path = "/work/project-" + std::to_string(n);
    ASSERT_EQ(call("AddRecentProject", {path, "project " + std::to_string(n)}), ok(nullptr));
  }
  // Projects opened within one second have no order among them (the store keeps whole
  // seconds, which may be rounded up): the next one comes two clock seconds later.
  const auto twoSecondsOn = [since = std::time(nullptr)] {
    return std::time(nullptr) >= since + 2;
  };
  // With the sixth added at second 100, the wait lasts until 102. A stored time rounded up to 101
  // is then still older than project 7's.
  ASSERT_TRUE(eventually(twoSecondsOn, 5s));
  ASSERT_EQ(call("AddRecentProject", {"/work/project-7", "project 7"}), ok(nullptr));

  const Json recent = call("GetRecentProjects");
  ASSERT_EQ(recent["result"].size(), 5u) << recent;
  EXPECT_EQ(recent["result"][0]["path"], "/work/project-7");
  EXPECT_EQ(recent["result"][0]["name"], "project 7");
  // Keys are compared in the order sent, hence the second request through orderedResult.
  EXPECT_THAT(keysOf(orderedResult("GetRecentProjects")[0]),
              ElementsAre("path", "name", "openedAt"));

  // Opening one again moves it to the top, under its new name.
  const auto afterSeven = [since = std::time(nullptr)] { return std::time(nullptr) >= since + 2; };
  ASSERT_TRUE(eventually(afterSeven, 5s));
  ASSERT_EQ(call("AddRecentProject", {"/work/project-3", "renamed"}), ok(nullptr));
  const std::vector<std::string> paths = recentPaths();
  // Only the first two places are checked by name, since the projects of the first batch have no
  // fixed order among themselves.
  ASSERT_EQ(paths.size(), 5u);
  EXPECT_EQ(paths[0], "/work/project-3");
  EXPECT_EQ(paths[1], "/work/project-7");
  EXPECT_EQ(call("GetRecentProjects")["result"][0]["name"], "renamed");
}

}  // namespace
}  // namespace morvek::app
