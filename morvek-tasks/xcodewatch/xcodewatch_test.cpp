/*
 * Runs watches with short intervals on a marker file in a temporary directory and checks which
 * notices reach the formatter and in what order. Creating and removing the marker plays an install
 * that starts and finishes, while a script named xcode-select on PATH plays the installed check.
 * The watch reports from its own thread, so the recorder locks its list and the tests poll for
 * results. The recorder's use count shows whether a watch still holds the formatter.
 */
#include "xcodewatch/xcodewatch.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>

#include "model/base_names.hpp"
#include "support/environment.hpp"
#include "testing/scoped_env.hpp"

namespace morvek::tasks::xcodewatch {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

using Notice = std::pair<std::string, std::string>;

// Title and message are compared whole, so these three constants must change together with the
// texts in runWatch.
const Notice InstallNotice = {
    "xcode-clt-install",
    "Xcode Command Line Tools are being installed \u2014 this can take 10-30 minutes. Please "
    "wait..."};
const Notice ProgressNotice = {"xcode-clt-progress",
                               "Xcode Command Line Tools installation is still in progress..."};
const Notice CompleteNotice = {"xcode-clt-complete",
                               "Xcode Command Line Tools installation finished."};

// Records notices; any other report is a fault and is recorded as one too.
class Recorder final : public Formatter {
 public:
  void Notice(std::string_view title, std::string_view message) override {
    std::function<void()> hook;
    {
      std::lock_guard guard(mutex);
      notices.emplace_back(title, message);
      // The hook is copied under the lock but called after it is released, because a hook that
      // used seen() or setOnNotice() would otherwise block on this same mutex.
      hook = onNotice;
    }
    if (hook) hook();
  }
  void Debug(std::string_view) override { unexpected(); }
  void EndStep(std::string_view, std::string_view, bool) override { unexpected(); }
  void Error(std::string_view, std::string_view) override { unexpected(); }
  void SkipStep(std::string_view, std::string_view, std::string_view) override { unexpected(); }
  void StartStep(std::string_view, std::string_view) override { unexpected(); }
  void Stderr(std::string_view, std::string_view) override { unexpected(); }
  void Stdout(std::string_view, std::string_view) override { unexpected(); }
  void Warning(std::string_view, std::string_view) override { unexpected(); }

  std::vector<std::pair<std::string, std::string>> seen() {
    std::lock_guard guard(mutex);
    return notices;
  }
  void setOnNotice(std::function<void()> hook) {
    std::lock_guard guard(mutex);
    onNotice = std::move(hook);
  }

 private:
  void unexpected() {
    std::lock_guard guard(mutex);
    // The entry equals none of the expected notices, so a test that compares the list or expects
    // it to be empty fails on it.
    notices.emplace_back("unexpected report", "");
  }

  std::mutex mutex;  // guards `notices` and `onNotice`
  std::vector<std::pair<std::string, std::string>> notices;
  std::function<void()> onNotice;
};

// Polls `condition` until it holds or `limit` passed.
template <typename Condition>
bool eventually(Condition condition, Duration limit = 5s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  // The condition is tested before the deadline, so it is tried at least once, and a result that
  // arrives during the last sleep still counts.
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// A temporary directory holding the marker file and a bin/ directory put first on PATH.
class XcodeWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X characters in place, so it needs a writable string,
    // and `dir` can be taken from it only afterwards.
    std::string pattern = (fs::temp_directory_path() / "xcodewatch-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir = pattern;
    fs::create_directory(dir / "bin");
    marker = (dir / "in-progress").string();
    // With bin/ first, the script from standIn hides a real xcode-select. Tests that write no
    // script must skip the installed check or narrow PATH, or the machine's own tools would
    // decide.
    path.emplace("PATH", (dir / "bin").string() + ":" + environment::get("PATH").value_or(""));
  }
  void TearDown() override {
    path.reset();
    fs::remove_all(dir);
  }

  // An xcode-select that logs its arguments and ends with `exitStatus`.
  void standIn(int exitStatus) {
    const fs::path script = dir / "bin" / "xcode-select";
    // The log is appended to, so calls() returns one line for each run and a repeated run would
    // show.
    std::ofstream(script) << "#!/bin/sh\necho \"$@\" >> '" << (dir / "calls").string() << "'\nexit "
                          << exitStatus << "\n";
    fs::permissions(script, fs::perms::owner_all);
  }
  std::string calls() {
    // When the script never ran there is no log, the stream fails to open and the result is an
    // empty string.
    std::ifstream file(dir / "calls");
    return std::string(std::istreambuf_iterator<char>(file), {});
  }
  void createMarker() { std::ofstream(marker) << ""; }

  Watcher watch(const CancelToken& token, std::shared_ptr<Formatter> formatter,
                bool skipInstalledCheck) {
    // With these intervals a progress notice is due about every fifth poll.
    return watchWithConfig(token, std::move(formatter), marker, 20ms, 100ms, skipInstalledCheck);
  }

  fs::path dir;
  std::string marker;
  std::optional<testing::ScopedEnv> path;
};

TEST_F(XcodeWatchTest, InstalledCheckRunsXcodeSelectFromPath) {
  struct Case {
    std::optional<int> exitStatus;  // none: no xcode-select at all
    bool installed;
  };
  for (const Case c : {Case{0, true}, Case{2, false}, Case{std::nullopt, false}}) {
    SCOPED_TRACE(c.exitStatus.value_or(-1));
    // A log left by the previous case would be counted as a call of this one.
    fs::remove(dir / "calls");
    fs::remove(dir / "bin" / "xcode-select");
    if (c.exitStatus) standIn(*c.exitStatus);
    std::optional<testing::ScopedEnv> onlyBin;
    // Removing the script is not enough where a real xcode-select exists further along PATH, so
    // PATH is cut down to the now empty bin/.
    if (!c.exitStatus) onlyBin.emplace("PATH", (dir / "bin").string());
    EXPECT_EQ(isInstalled(), c.installed);
    EXPECT_EQ(calls(), c.exitStatus ? "-p\n" : "");
  }
}

TEST_F(XcodeWatchTest, InstalledToolsStartNoWatch) {
  standIn(0);
  createMarker();
  auto recorder = std::make_shared<Recorder>();
  const Watcher watcher = watch(CancelToken(), recorder, false);
  // Uses the real marker path and intervals, but the script's exit status 0 makes it return an
  // empty watcher before any of them matter.
  const Watcher publicWatcher = Watch(CancelToken(), recorder);
  EXPECT_TRUE(watcher.ended());
  EXPECT_TRUE(publicWatcher.ended());
  EXPECT_EQ(recorder.use_count(), 1) << "no task may hold the formatter";
  // Spans about five polls with the marker present, time enough for a wrongly started test watch
  // to report.
  std::this_thread::sleep_for(100ms);
  watcher.stop();
  publicWatcher.stop();
  EXPECT_TRUE(recorder->seen().empty());
}

TEST_F(XcodeWatchTest, ReportsAnInstallFromStartToFinish) {
  // A nonzero status means not installed, so the watch starts without skipping the check.
  standIn(2);
  auto recorder = std::make_shared<Recorder>();
  const Watcher watcher = watch(CancelToken(), recorder, false);
  createMarker();
  // Three notices are the start and at least two progress reports. More may follow before the
  // marker is removed, so the checks below set a minimum instead of an exact count.
  ASSERT_TRUE(eventually([&] { return recorder->seen().size() >= 3; }));
  fs::remove(marker);
  ASSERT_TRUE(eventually([&] { return watcher.ended(); })) << "the watch should end";
  // Exact without further waiting, because the thread releases the formatter before it sets the
  // flag that ended() reads.
  EXPECT_EQ(recorder.use_count(), 1) << "an ended watch holds nothing";

  const auto notices = recorder->seen();
  ASSERT_GE(notices.size(), 4u);
  EXPECT_EQ(notices.front(), InstallNotice);
  for (size_t index = 1; index + 1 < notices.size(); ++index) {
    EXPECT_EQ(notices[index], ProgressNotice) << index;
  }
  EXPECT_EQ(notices.back(), CompleteNotice);
  watcher.stop();  // after the end: nothing happens
  EXPECT_EQ(recorder->seen().size(), notices.size());
}

TEST_F(XcodeWatchTest, StopOrCancelEndsAQuietWatch) {
  for (bool byParent : {false, true}) {
    SCOPED_TRACE(byParent ? "parent token cancelled" : "stop action");
    auto recorder = std::make_shared<Recorder>();
    CancelToken parent;
    const Watcher watcher = watch(parent, recorder, true);
    // Several polls pass without a marker; the watch must stay alive and silent, since completion
    // is reported only after an install was seen.
    std::this_thread::sleep_for(150ms);
    EXPECT_FALSE(watcher.ended()) << "the watch should be running";
    if (byParent) {
      // The watch runs on a child of this token, so cancelling the parent must reach it without
      // stop() being called.
      parent.cancel();
    } else {
      watcher.stop();
      watcher.stop();
    }
    EXPECT_TRUE(eventually([&] { return watcher.ended(); }, 2s));
    EXPECT_TRUE(recorder->seen().empty());
  }
}

TEST_F(XcodeWatchTest, DestroyingTheWatcherEndsTheWatchBeforeItIsGone) {
  auto recorder = std::make_shared<Recorder>();
  {
    const Watcher watcher = watch(CancelToken(), recorder, true);
    createMarker();
    ASSERT_TRUE(eventually([&] { return !recorder->seen().empty(); }));
  }
  // No polling is needed: destroying the watcher requests a stop and joins the thread, which has
  // let go of the formatter by then.
  EXPECT_EQ(recorder.use_count(), 1) << "the watch's thread should have ended with its watcher";
  const size_t reported = recorder->seen().size();
  // The marker still exists, so a surviving watch would be due to add a progress notice in about
  // this time.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(recorder->seen().size(), reported);
}

TEST_F(XcodeWatchTest, StoppedDuringAnInstallItReportsNoCompletion) {
  auto recorder = std::make_shared<Recorder>();
  const Watcher watcher = watch(CancelToken(), recorder, true);
  // Stopping from inside a Notice must not deadlock.
  recorder->setOnNotice([&watcher] { watcher.stop(); });
  // Created only after the hook is set, so the very first notice already calls stop().
  createMarker();
  ASSERT_TRUE(eventually([&] { return watcher.ended(); })) << "the watch should end";
  // A watch still running would take this removal as the end of the install and report completion.
  // The stop inside the first notice makes the next sleep return false, so the marker is not
  // looked at again.
  fs::remove(marker);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(recorder->seen(), std::vector<Notice>{InstallNotice});
}

}  // namespace
}  // namespace morvek::tasks::xcodewatch
