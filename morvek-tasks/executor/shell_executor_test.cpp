/*
 * Runs real shell commands through ShellExecutor and checks the status, output, environment,
 * tracking and cancellation that come back. A foreground Execute returns once the command has
 * ended, so its result and sinks can be checked at once. A background Execute may return while the
 * command goes on; those tests look at the tracked processes and poll for later changes. Commands
 * that start further processes write the pids to files, through which a test can see whether those
 * processes are still alive.
 */
#include "executor/shell_executor.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "model/base_names.hpp"
#include "testing/collecting_sink.hpp"
#include "testing/eventually.hpp"
#include "testing/files.hpp"
#include "testing/processes.hpp"
#include "testing/scoped_env.hpp"
#include "testing/temp_dir.hpp"

namespace morvek::tasks {
namespace {

using namespace std::chrono_literals;
using testing::CollectingSink;
using testing::TempDir;

// Without a login environment the commands get no login layer. The tracker is made here, so
// TrackedProcesses() shows what this executor started and nothing from another test.
std::shared_ptr<ShellExecutor> makeExecutor(std::optional<EnvVars> loginEnv = std::nullopt) {
  return std::make_shared<ShellExecutor>(std::move(loginEnv), NewProcTracker(), linuxHost());
}

TEST(ShellExecutorTest, ForegroundReportsExitStatusOrMinusOneForSignals) {
  auto executor = makeExecutor();
  struct Case {
    std::string command;
    int expected;
  };
  // $$ is the shell's own pid, so the shell itself dies from the signal. Had only a child died,
  // the shell would exit normally with a status such as 143 (128 + 15 for SIGTERM) instead of
  // giving -1.
  const Case cases[] = {{"true", 0}, {"exit 3", 3}, {"kill -TERM $$", -1}, {"kill -KILL $$", -1}};
  for (const Case& c : cases) {
    auto result = executor->Execute(CancelToken(), c.command, {});
    // The streamed message is evaluated only when the assertion fails, so error() is not called on
    // a result that holds a value.
    ASSERT_TRUE(result.has_value()) << c.command << ": " << result.error().message();
    EXPECT_EQ(result->ExitCode, c.expected) << c.command;
  }
}

TEST(ShellExecutorTest, MissingWorkingDirectoryIsAnError) {
  // A command that never starts is an error, unlike one that runs and exits with a nonzero status,
  // which is a result with an ExitCode.
  auto result = makeExecutor()->Execute(CancelToken(), "true", {.Dir = "/nonexistent/dir"});
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message(),
            "failed to execute command: chdir /nonexistent/dir: No such file or directory");
  auto background = makeExecutor()->Execute(
      CancelToken(), "true", {.Dir = "/nonexistent/dir", .Mode = ExecMode::Background});
  ASSERT_FALSE(background.has_value());
  EXPECT_TRUE(background.error().message().starts_with("failed to start background command: "));
}

TEST(ShellExecutorTest, EnvironmentLayersCallerOverProcessOverLogin) {
  testing::ScopedEnv processShared("MORVEK_T_SHARED", "process");
  testing::ScopedEnv processOnly("MORVEK_T_PROCESS", "process");
  // MORVEK_T_LOGIN is set in one layer, MORVEK_T_SHARED in two and MORVEK_T_PROCESS in all three,
  // so the echoed words name the layer that won: login, then process, then extra.
  auto executor = makeExecutor(EnvVars{
      {"MORVEK_T_LOGIN", "login"}, {"MORVEK_T_SHARED", "login"}, {"MORVEK_T_PROCESS", "login"}});
  TempDir dir;
  auto out = std::make_shared<CollectingSink>();
  auto result = executor->Execute(
      CancelToken(),
      "echo \"$MORVEK_T_LOGIN $MORVEK_T_SHARED $MORVEK_T_PROCESS $MORVEK_T_EXTRA\"; pwd",
      {.Env = {{"MORVEK_T_PROCESS", "extra"}, {"MORVEK_T_EXTRA", "it's \"x\""}},
       .Dir = dir.path().string(),
       .Stdout = out});
  ASSERT_TRUE(result.has_value());
  // The quotes inside MORVEK_T_EXTRA must arrive unchanged, and the second line comes from pwd,
  // which proves that Dir was applied.
  EXPECT_EQ(out->text(), "login process extra it's \"x\"\n" + dir.path().string() + "\n");
}

TEST(ShellExecutorTest, DeliversLargeOutputOfBothStreamsCompletely) {
  auto out = std::make_shared<CollectingSink>();
  auto err = std::make_shared<CollectingSink>();
  constexpr size_t kTenMegabytes = 10 * 1024 * 1024;
  // Both streams carry 10 MiB at the same time, far more than a pipe holds. Reading one to its end
  // before the other would leave a writer blocked and the command would never finish. The final
  // wait keeps the shell alive until the pipeline in the background is done too.
  auto result = makeExecutor()->Execute(
      CancelToken(),
      "head -c 10485760 /dev/zero | tr '\\0' o & head -c 10485760 /dev/zero | tr '\\0' e >&2; wait",
      {.Stdout = out, .Stderr = err});
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(out->size(), kTenMegabytes);
  EXPECT_EQ(err->size(), kTenMegabytes);
  // A single foreign byte would mean that the two streams were mixed.
  EXPECT_EQ(out->text().find_first_not_of('o'), std::string::npos);
  EXPECT_EQ(err->text().find_first_not_of('e'), std::string::npos);
}

TEST(ShellExecutorTest, CancellingAForegroundCommandStopsWhatItStarted) {
  TempDir dir;
  const std::string pidFile = dir / "grandchild.pid";
  CancelToken token;
  // Execute blocks this thread, so another one has to fire the token, and it reads the pid file
  // first so that the grandchild has been started by then. The thread uses pidFile and token by
  // reference; declared after them, it is joined before they are destroyed.
  std::jthread canceller([&] {
    testing::readPidFile(pidFile);
    token.cancel();
  });
  // The grandchild ignores SIGTERM, so only the group's SIGKILL after the grace ends it.
  auto result = makeExecutor()->Execute(
      token, "(trap '' TERM; exec sleep 60) & echo $! > '" + pidFile + "'; wait", {});
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->ExitCode, -1);
  const int grandchild = testing::readPidFile(pidFile);
  // The grandchild is not a child of this process, so another process reaps it and its pid may
  // stay visible for a moment after the kill.
  EXPECT_TRUE(testing::eventually([&] { return !testing::processAlive(grandchild); }));
}

// Cancels a token on the first output it receives.
class CancelOnOutput final : public OutputSink {
 public:
  explicit CancelOnOutput(CancelToken token) : token_(std::move(token)) {}
  void Write(std::string_view) override { token_.cancel(); }

 private:
  // The test relies on copies of a token sharing one state: this copy is cancelled while Execute
  // watches the one it was given.
  CancelToken token_;
};

// The trap is set before "ready" is printed, and that output is what fires the token, so SIGTERM
// cannot arrive ahead of the handler. The sleep runs in the background because a shell delays a
// trap until its foreground command ends, whereas the wait builtin is interrupted at once. The
// resulting exit status 0 must still be reported as -1.
TEST(ShellExecutorTest, ACommandStoppedByTheTokenFailsWhateverItsStatus) {
  CancelToken token;
  // The shell answers SIGTERM with a clean exit.
  auto result = makeExecutor()->Execute(token, "trap 'exit 0' TERM; echo ready; sleep 30 & wait",
                                        {.Stdout = std::make_shared<CancelOnOutput>(token)});
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->ExitCode, -1);
}

TEST(ShellExecutorTest, NothingStartsOnceTheTokenIsCancelled) {
  TempDir bin, work;
  // Stand-ins for the launchers of the privileged and terminal modes: they would leave a mark.
  for (const std::string launcher : {"pkexec", "osascript", "x-terminal-emulator"}) {
    testing::writeScript(bin, launcher, "#!/bin/sh\ntouch '" + (work / launcher) + "'\n");
  }
  testing::ScopedEnv path("PATH", bin.path().string() + ":/usr/bin:/bin");
  CancelToken cancelled;
  cancelled.cancel();
  struct Case {
    std::string name;
    std::shared_ptr<Host> host;
    ExecOpts opts;
    std::string error;
  };
  // The error text differs by mode and, for privileged and terminal runs, may differ by host, so
  // each combination has its own expected message.
  const Case cases[] = {
      {"foreground", linuxHost(), {}, "failed to execute command: cancelled"},
      {"background",
       linuxHost(),
       {.Mode = ExecMode::Background},
       "failed to start background command: cancelled"},
      {"privileged", linuxHost(), {.Privileged = true}, "privileged execution failed: cancelled"},
      {"privileged-darwin",
       darwinHost(),
       {.Privileged = true},
       "privileged execution failed: cancelled"},
      {"terminal",
       linuxHost(),
       {.Mode = ExecMode::Terminal},
       "failed to open a terminal window: cancelled"},
      {"terminal-darwin",
       darwinHost(),
       {.Mode = ExecMode::Terminal},
       "failed to open Terminal.app: cancelled"},
  };
  for (const Case& c : cases) {
    // The cases are const, so the options are copied before a marker is added and they are moved
    // into Execute.
    ExecOpts opts = c.opts;
    // Each case has its own marker file, so a mark left behind names the mode that ran its
    // command.
    opts.Env = {{"MORVEK_T_MARKER", work / c.name}};
    ShellExecutor executor(std::nullopt, NewProcTracker(), c.host);
    auto result = executor.Execute(cancelled, "touch \"$MORVEK_T_MARKER\"", std::move(opts));
    ASSERT_FALSE(result.has_value()) << c.name;
    // The prefix added to the message must not hide the cause: callers can still recognise the
    // error as ErrCancelled.
    EXPECT_TRUE(is(result.error(), ErrCancelled)) << c.name;
    EXPECT_EQ(result.error().message(), c.error);
  }
  // Neither a command nor a launcher ran.
  std::vector<std::string> marks;
  for (const auto& entry : std::filesystem::directory_iterator(work.path())) {
    marks.push_back(entry.path().filename().string());
  }
  EXPECT_TRUE(marks.empty()) << ::testing::PrintToString(marks);
}

TEST(ShellExecutorTest, BackgroundCommandThatEndsWithinTheDecisionTimeIsNotTracked) {
  auto executor = makeExecutor();
  // The command ends after about 0.2 seconds, while Execute is still waiting to see whether it
  // lasts, so its real status 3 can be returned.
  auto result =
      executor->Execute(CancelToken(), "sleep 0.2; exit 3", {.Mode = ExecMode::Background});
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->ExitCode, 3);
  EXPECT_EQ(result->PID, 0);  // nothing goes on running
  EXPECT_TRUE(executor->TrackedProcesses().empty());
}

TEST(ShellExecutorTest, LongRunningBackgroundCommandIsTrackedAndKeepsWriting) {
  auto executor = makeExecutor();
  auto out = std::make_shared<CollectingSink>();
  const auto before = std::chrono::system_clock::now();
  // The "later" line is written 2.5 seconds in, to show that output still reaches the sink after
  // Execute has returned. The exec makes sleep take over the shell's pid, so the tracked pid is
  // that of the sleep itself.
  auto result =
      executor->Execute(CancelToken(), "echo started; sleep 2.5; echo later; exec sleep 60",
                        {.Stdout = out,
                         .Mode = ExecMode::Background,
                         .StepName = "Dev server",
                         .ProjectDir = "/p/app",
                         .Port = "3000"});
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->ExitCode, 0);

  // This is a snapshot, so its pid can still be used after KillTracked() has emptied the
  // executor's list.
  const auto tracked = executor->TrackedProcesses();
  ASSERT_EQ(tracked.size(), 1u);
  EXPECT_EQ(tracked[0].StepName, "Dev server");
  EXPECT_EQ(tracked[0].ProjectDir, "/p/app");
  EXPECT_EQ(tracked[0].Port, "3000");
  EXPECT_GE(tracked[0].StartedAt, before);
  EXPECT_EQ(::getpgid(tracked[0].PID), tracked[0].PID);  // leads its own group
  EXPECT_EQ(result->PID, tracked[0].PID);                // the caller learns which process goes on

  // The sink outlives the call that started the command.
  EXPECT_TRUE(testing::eventually([&] { return out->text() == "started\nlater\n"; }));
  executor->KillTracked();
  EXPECT_TRUE(executor->TrackedProcesses().empty());
  // There is no polling here: KillTracked() must not return before the process is gone.
  EXPECT_FALSE(testing::processAlive(tracked[0].PID));
}

TEST(ShellExecutorTest, BackgroundEntryStaysWhileAGrandchildHoldsTheOutput) {
  auto executor = makeExecutor();
  TempDir dir;
  const std::string pidFile = dir / "holder.pid";
  auto out = std::make_shared<CollectingSink>();
  // The shell exits at once; its grandchild keeps the inherited output open for a while.
  auto result =
      executor->Execute(CancelToken(), "sleep 3 & echo $! > '" + pidFile + "'; exit 0",
                        {.Stdout = out, .Mode = ExecMode::Background, .StepName = "holder"});
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->ExitCode, 0);
  // The shell's status 0 is already known, yet the entry remains, because the end of the output
  // and not the end of the shell closes it.
  EXPECT_EQ(executor->TrackedProcesses().size(), 1u);
  // Nothing is killed here; the entry goes by itself when the sleep ends after 3 seconds and the
  // output closes.
  EXPECT_TRUE(testing::eventually([&] { return executor->TrackedProcesses().empty(); }));
}

TEST(ShellExecutorTest, DestroyingTheExecutorStopsItsBackgroundCommandsAndWaitsForThem) {
  // The test holds the tracker and the sink itself, so both can be examined after the executor is
  // destroyed.
  auto tracker = NewProcTracker();
  auto out = std::make_shared<CollectingSink>();
  pid_t pid = 0;
  {
    ShellExecutor executor(std::nullopt, tracker, linuxHost());
    auto result = executor.Execute(CancelToken(), "echo started; exec sleep 60",
                                   {.Stdout = out, .Mode = ExecMode::Background});
    ASSERT_TRUE(result.has_value());
    ASSERT_EQ(tracker->PIDs().size(), 1u);
    // The pid is saved while the entry exists, since the tracker must be empty after the inner
    // scope.
    pid = tracker->PIDs()[0];
  }
  // The waiter has reaped the command and let go of it before the executor was gone.
  EXPECT_TRUE(tracker->PIDs().empty());
  EXPECT_FALSE(testing::processAlive(pid));
  EXPECT_EQ(out->text(), "started\n");
}

TEST(ShellExecutorTest, FiringTheTokenLaterStopsABackgroundCommand) {
  auto executor = makeExecutor();
  CancelToken token;
  auto result = executor->Execute(token, "exec sleep 60", {.Mode = ExecMode::Background});
  ASSERT_TRUE(result.has_value());
  ASSERT_EQ(executor->TrackedProcesses().size(), 1u);
  // Execute has long returned, so this shows that the token stays tied to the command for as long
  // as it runs.
  token.cancel();
  EXPECT_TRUE(testing::eventually([&] { return executor->TrackedProcesses().empty(); }));
}

}  // namespace
}  // namespace morvek::tasks
