// The processes concern driven in-process: the background processes runs left behind, the
// recent projects and the runs' logs.

#include "testing/processes.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ctime>

#include "core/run_log.hpp"
#include "support/quote.hpp"
#include "testing/scoped_env.hpp"
#include "testing/test_app.hpp"

namespace morvek::app {
namespace {

using namespace std::chrono_literals;
using base::testing::eventually;
using base::testing::processAlive;
using ::testing::ElementsAre;
using testing::errorOf;
using testing::TestApp;
using ::testing::UnorderedElementsAre;

TEST(LocalClockTimeTest, IsTheTimeOfDayOnTheLocalClock) {
  // POSIX counts offsets west of UTC as positive, which is why a zone ahead of UTC has a minus
  // sign. The tzset call is needed because localtime_r is not required to read a changed TZ by
  // itself.
  base::testing::ScopedEnv zone("TZ", "IST-5:30");  // five and a half hours ahead of UTC
  ::tzset();
  const auto at = [](std::time_t seconds) {
    return std::chrono::system_clock::from_time_t(seconds);
  };
  // 08:33:07 plus 5:30 is 14:03:07. In the next case 20:00:00 plus 5:30 passes midnight and must
  // wrap to 01:30:00, not 25:30:00.
  EXPECT_EQ(localClockTime(at(1704184387)), "14:03:07");  // 2024-01-02 08:33:07 UTC
  EXPECT_EQ(localClockTime(at(1704225600)), "01:30:00");  // 2024-01-02 20:00:00 UTC: next day
  // Fractions of a second are cut off, not rounded up to 14:03:08.
  EXPECT_EQ(localClockTime(at(1704184387) + 999ms), "14:03:07");
}

class ProcessesTest : public ::testing::Test {
 protected:
  Processes& processes() { return test.app->processes(); }

  // Starts a tracked background process as a run's step would.
  pid_t startTracked(const std::string& projectDir, const std::string& stepName,
                     const std::string& port) {
    // A background step is reported as soon as it has started, so exit code 0 is expected here
    // while the sleep is still running.
    auto started = test.app->executor()->Execute(base::CancelToken(), "sleep 60",
                                                 {.Mode = tasks::ExecMode::Background,
                                                  .StepName = stepName,
                                                  .ProjectDir = projectDir,
                                                  .Port = port});
    EXPECT_TRUE(started && started->ExitCode == 0);
    // The PID is looked up by folder, so a test must give each process it starts a folder of its
    // own.
    for (const ProcessInfo& listed : processes().GetTrackedProcesses()) {
      if (listed.ProjectDir == projectDir) return listed.PID;
    }
    // Marks the test as failed without leaving the function, which still has to return a value;
    // the caller goes on with PID 0.
    ADD_FAILURE() << "nothing tracked for " << projectDir;
    return 0;
  }

  std::vector<pid_t> listedPIDs() {
    std::vector<pid_t> pids;
    for (const ProcessInfo& listed : processes().GetTrackedProcesses()) pids.push_back(listed.PID);
    return pids;
  }

  TestApp test;
};

TEST_F(ProcessesTest, TrackedProcessesAreListedAndStoppedByProjectOrAll) {
  EXPECT_TRUE(processes().GetTrackedProcesses().empty());
  const pid_t server = startTracked("/work/site", "Start the web server", "8123");
  const pid_t watcher = startTracked("/work/other", "Watch the sources", "");
  for (const ProcessInfo& listed : processes().GetTrackedProcesses()) {
    // The list has no fixed order, so the server is picked by PID. Were it absent, the loop would
    // check nothing; the comparison of all PIDs below covers that.
    if (listed.PID != server) continue;
    EXPECT_EQ(listed.StepName, "Start the web server");
    EXPECT_EQ(listed.Port, "8123");
    EXPECT_EQ(listed.StartedAt.size(), 8u) << listed.StartedAt;  // HH:MM:SS
  }
  EXPECT_THAT(listedPIDs(), UnorderedElementsAre(server, watcher));

  // A folder without processes must leave both running, which shows that the call filters by
  // project.
  processes().KillProjectProcesses("/work/nothing-here");
  EXPECT_THAT(listedPIDs(), UnorderedElementsAre(server, watcher));
  processes().KillProjectProcesses("/work/site");
  // Polled, because a killed process may take a moment to disappear from the system.
  EXPECT_TRUE(eventually([&] { return !processAlive(server); }, 10s));
  EXPECT_TRUE(processAlive(watcher));
  EXPECT_THAT(listedPIDs(), ElementsAre(watcher));

  processes().KillAllProcesses();
  EXPECT_TRUE(eventually([&] { return !processAlive(watcher); }, 10s));
  EXPECT_TRUE(listedPIDs().empty());
}

TEST_F(ProcessesTest, RecentProjectsAreAtMostFiveAndOneEntryPerFolder) {
  EXPECT_TRUE(processes().GetRecentProjects().value().empty());
  // Six folders are one more than the list shows, so the limit of five really takes effect.
  for (int n = 1; n <= 6; ++n) {
    ASSERT_TRUE(processes().AddRecentProject("/work/p" + std::to_string(n), "p"));
  }
  // The same folder under another name would add a second entry if entries were told apart by name
  // as well.
  ASSERT_TRUE(processes().AddRecentProject("/work/p1", "renamed"));
  const auto recent = processes().GetRecentProjects().value();
  ASSERT_EQ(recent.size(), 5u);
  int named = 0;
  for (const RecentProject& project : recent) named += project.Path == "/work/p1";
  // At most one, not exactly one: the test does not depend on whether p1 ranks among the five
  // shown, only on it never being listed twice.
  EXPECT_LE(named, 1);
}

TEST_F(ProcessesTest, OnlyTheProgramsOwnRunLogsAreOpened) {
  // The log is made by RunLogs itself, so its path has the form that the check in OpenRunLog
  // accepts.
  auto log = RunLogs::create(test.dir / "my site", std::chrono::system_clock::now());
  ASSERT_TRUE(log) << log.error().message();
  ASSERT_TRUE(processes().OpenRunLog(log->path));
  ASSERT_EQ(test.shell.openedURLs().size(), 1u);
  // The path is expected unescaped, so it must hold only characters that a file URL leaves alone,
  // although the project folder's name has a space.
  EXPECT_EQ(test.shell.openedURLs()[0], "file://" + log->path);

  // In turn: a system file, a file in the test's own folder that is no log, a real log's path with
  // ".." appended, which a check of the beginning alone would let through, and an empty path.
  for (const std::string& path :
       {std::string("/etc/passwd"), test.dir / "morvek.db", log->path + "/..", std::string("")}) {
    EXPECT_EQ(errorOf(processes().OpenRunLog(path)), "not a run log: " + base::quote(path));
  }
  // Still the one address from the accepted call: the refused paths never reached the window.
  EXPECT_EQ(test.shell.openedURLs().size(), 1u);
}

}  // namespace
}  // namespace morvek::app
