/*
 * Exercises the run logs on a real temporary folder: creating them, removing old ones and
 * recognising a path as a log. RunLogs keeps nothing between calls but the files themselves, and
 * outside macOS it reads XDG_STATE_HOME anew each time, so the fixture only has to set that
 * variable before a test begins.
 */
#include "core/run_log.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "testing/files.hpp"
#include "testing/scoped_env.hpp"
#include "testing/temp_dir.hpp"

namespace morvek::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using base::testing::readFile;
using base::testing::ScopedEnv;
using base::testing::TempDir;

class RunLogTest : public ::testing::Test {
 protected:
  // Declared first because the two members after it are built from it.
  TempDir dir;
  ScopedEnv state{"XDG_STATE_HOME", dir / "state"};
  // Spelled out instead of asked of RunLogs::defaultDirectory(), so that a changed location fails
  // the test.
  const std::string logs = dir / "state/morvek/runs";
  // 2026-12-17 13:05:18 in whatever zone the machine has: only the name's shape is checked.
  const std::chrono::system_clock::time_point start =
      std::chrono::sys_days{std::chrono::December / 17 / 2026} + 13h + 5min + 18s;
};

TEST_F(RunLogTest, ARunsLogIsPrivateNamedAfterItsProjectAndHoldsEveryReport) {
  const auto log = RunLogs::create("/home/dev/projects/My site (2)/", start);
  ASSERT_TRUE(log) << log.error().message();
  const std::string name = fs::path(log->path).filename();
  // Each space and parenthesis becomes one underscore. The date stops before its last digit
  // because the local zone may move the moment into the 18th.
  EXPECT_TRUE(name.starts_with("My_site__2_-2026121")) << name;
  EXPECT_TRUE(name.ends_with(".log")) << name;
  EXPECT_EQ(fs::path(log->path).parent_path(), logs);
  struct stat info {};
  ASSERT_EQ(::stat(log->path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(logs.c_str(), &info), 0);
  // The folder is created with the process's default mode, so this holds through the explicit
  // permissions call that follows.
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  log->formatter->StartStep("build", "Build");
  log->formatter->Stdout("build", "compiled");
  log->formatter->EndStep("build", "Build", true);
  // The formatter may still hold text, and the file is read while it is alive.
  log->formatter->Flush();
  EXPECT_EQ(readFile(log->path), "::group::Build\ncompiled\n::endgroup::\n");

  // A second run of the same project in the same second gets a file of its own.
  const auto again = RunLogs::create("/home/dev/projects/My site (2)", start);
  // The first name is taken, so exclusive creation fails and the second attempt adds its number.
  ASSERT_TRUE(again);
  EXPECT_NE(again->path, log->path);
  EXPECT_TRUE(again->path.ends_with("-2.log")) << again->path;
}

TEST_F(RunLogTest, OnlyTheNewestRunsAreKept) {
  std::vector<std::string> made;
  for (size_t i = 0; i < RunLogs::kKeptRuns + 3; ++i) {
    const auto log = RunLogs::create("/p/run" + std::to_string(i), start);
    // The first log is dated 100 hours back and the last 48, so a log just created is the newest
    // when create() removes old ones.
    ASSERT_TRUE(log);
    // Distinct times of last change, oldest first, whatever the file system's resolution.
    fs::last_write_time(log->path, fs::file_time_type::clock::now() -
                                       std::chrono::hours(100 - static_cast<int>(i)));
    made.push_back(log->path);
  }
  size_t kept = 0;
  for (const auto& entry : fs::directory_iterator(logs)) kept += entry.path().extension() == ".log";
  EXPECT_EQ(kept, RunLogs::kKeptRuns);
  // The three oldest went when later ones came.
  for (size_t i = 0; i < made.size(); ++i) EXPECT_EQ(fs::exists(made[i]), i >= 3) << made[i];
}

TEST_F(RunLogTest, OnlyTheProgramsOwnLogsCountAsRunLogs) {
  const auto log = RunLogs::create("/p/site", start);
  ASSERT_TRUE(log);
  fs::create_directories(dir / "elsewhere");
  base::testing::writeFile(dir / "elsewhere/other.log", "x");
  // The target is a regular .log file on purpose: if the link were followed it would pass that
  // check.
  fs::create_symlink(dir / "elsewhere/other.log", logs + "/link.log");
  fs::create_directories(logs + "/sub");
  base::testing::writeFile(logs + "/sub/nested.log", "x");
  base::testing::writeFile(logs + "/notes.txt", "x");
  // The path through ".." counts because both folders are made canonical before they are compared.
  // The relative and the empty path are refused before the file system is looked at.
  const struct {
    std::string path;
    bool runLog;
  } cases[] = {
      {log->path, true},
      {logs + "/../runs/" + fs::path(log->path).filename().string(), true},
      {logs + "/missing.log", false},
      {logs + "/link.log", false},  // a link may lead anywhere
      {logs + "/sub/nested.log", false},
      {logs + "/notes.txt", false},
      {dir / "elsewhere/other.log", false},
      {"state/morvek/runs/" + fs::path(log->path).filename().string(), false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(RunLogs::isRunLog(c.path), c.runLog) << c.path;
}

}  // namespace
}  // namespace morvek::app
