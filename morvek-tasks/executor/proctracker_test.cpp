/*
 * Tests the tracker first on made-up pids, where only the bookkeeping matters, then on real shells
 * started and killed through ShellExecutor. Two of the kill tests measure elapsed time to tell
 * whether the SIGTERM grace was cut short or waited out. Each kill test builds its own executor
 * and tracker, so a kill reaches only the processes that test started.
 */
#include "executor/proctracker.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "executor/shell_executor.hpp"
#include "model/base_names.hpp"
#include "testing/eventually.hpp"
#include "testing/files.hpp"
#include "testing/processes.hpp"
#include "testing/temp_dir.hpp"

namespace morvek::tasks {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::shared_ptr<ShellExecutor> makeTrackingExecutor() {
  return std::make_shared<ShellExecutor>(std::nullopt, NewProcTracker(), linuxHost());
}

// Execute holds a command that keeps running for its two-second decision time, so traps and pid
// files are normally in place on return. A failed ASSERT leaves only this helper, not the calling
// test.
void startBackground(ShellExecutor& executor, const std::string& command,
                     const std::string& projectDir = "/p/one") {
  auto result =
      executor.Execute(CancelToken(), command,
                       {.Mode = ExecMode::Background, .StepName = "s", .ProjectDir = projectDir});
  ASSERT_TRUE(result.has_value());
  ASSERT_EQ(result->ExitCode, 0);
}

TEST(ProcTrackerTest, WaitingAndSnapshots) {
  ProcTracker tracker;
  EXPECT_TRUE(tracker.WaitForPIDs({101, 102}, 5s).empty());  // never tracked: at once

  tracker.Add(101, "a", "/p/one", "", {});
  tracker.Add(102, "b", "/p/one/", "3000", {});
  EXPECT_EQ(tracker.PIDsByProject("/p/one"), std::vector<pid_t>{101});
  EXPECT_EQ(tracker.PIDsByProject("/p/one/"), std::vector<pid_t>{102});
  EXPECT_TRUE(tracker.PIDsByProject("/p").empty());

  // The delay lets the wait below begin before the removal; its 10s is only a ceiling. Declared
  // after the tracker, the thread is joined before the tracker is destroyed.
  std::jthread remover([&] {
    std::this_thread::sleep_for(50ms);
    tracker.Remove(101);
  });
  EXPECT_TRUE(tracker.WaitForPIDs({101}, 10s).empty());
  EXPECT_EQ(tracker.WaitForPIDs({101, 102}, 20ms), std::vector<pid_t>{102});
}

TEST(ProcTrackerTest, TrackedProcJsonLeavesOutAnEmptyPort) {
  const TrackedProc proc{42, "Dev", "/p", "", std::chrono::system_clock::time_point{}};
  const nlohmann::ordered_json json = proc;
  std::vector<std::string> keys;
  for (const auto& [key, value] : json.items()) keys.push_back(key);
  // ordered_json keeps insertion order, so this checks the order of the keys too.
  EXPECT_EQ(keys, (std::vector<std::string>{"pid", "stepName", "projectDir", "startedAt"}));
  EXPECT_EQ(nlohmann::ordered_json(TrackedProc{42, "Dev", "/p", "8080", {}})["port"], "8080");
}

TEST(KillTrackedTest, StopsGroupsThatObeySigtermWithoutWaitingForTheGrace) {
  auto executor = makeTrackingExecutor();
  testing::TempDir dir;
  const std::string pidFile = dir / "child.pid";
  const std::string stoppedBy = dir / "stopped-by";
  // The shell started a child, as a package manager starts a server: one group. The shell
  // notes the signal that stops it.
  startBackground(*executor, "trap 'echo TERM > \"" + stoppedBy +
                                 "\"; exit 143' TERM; sleep 60 & echo $! > '" + pidFile +
                                 "'; wait");
  // This is the pid of the sleep. The shell sits in wait, which a trapped signal interrupts, so
  // its trap runs at once instead of after the 60 seconds.
  const int grandchild = testing::readPidFile(pidFile);

  const auto start = Clock::now();
  executor->KillTracked();
  // Waiting out the 3-second grace would take 3 s; stopping takes milliseconds.
  EXPECT_LT(Clock::now() - start, 2500ms);
  EXPECT_TRUE(executor->TrackedProcesses().empty());
  EXPECT_EQ(testing::readFile(stoppedBy), "TERM\n");
  // KillTracked waits for the shell's entry to go, not for the sleep itself, hence the polling.
  EXPECT_TRUE(testing::eventually([&] { return !testing::processAlive(grandchild); }));

  executor->KillTracked();  // nothing tracked: nothing to do
  EXPECT_TRUE(executor->TrackedProcesses().empty());
}

TEST(KillTrackedTest, KillsWhatIgnoresSigtermAfterTheGrace) {
  auto executor = makeTrackingExecutor();
  // An ignored signal stays ignored across exec, so each sleep survives SIGTERM along with the
  // shell's loop.
  startBackground(*executor, "trap '' TERM; while :; do sleep 0.1; done");
  const pid_t shell = executor->TrackedProcesses().at(0).PID;
  const auto start = Clock::now();
  executor->KillTracked();
  // Not before the grace (a slower machine only takes longer), and then for good.
  EXPECT_GE(Clock::now() - start, 2900ms);
  EXPECT_TRUE(testing::eventually([&] { return executor->TrackedProcesses().empty(); }));
  // The waiter removes a pid only after wait() has returned, so this needs no polling of its own.
  EXPECT_FALSE(testing::processAlive(shell));
}

TEST(KillTrackedTest, KillByProjectStopsOnlyThatProjectsProcesses) {
  auto executor = makeTrackingExecutor();
  startBackground(*executor, "exec sleep 60", "/p/one");
  startBackground(*executor, "exec sleep 60", "/p/one");
  startBackground(*executor, "exec sleep 60", "/p/two");

  executor->KillByProject("/p/none");
  executor->KillByProject("/p/two/");  // a trailing slash is another directory
  EXPECT_EQ(executor->TrackedProcesses().size(), 3u);

  executor->KillByProject("/p/one");
  // KillByProject waits for both pids to leave the tracker, so the list can be read at once.
  const auto left = executor->TrackedProcesses();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].ProjectDir, "/p/two");
  executor->KillTracked();
}

}  // namespace
}  // namespace morvek::tasks
