/*
 * Runs whole task files through RunString with real shell commands in a temporary directory, and
 * checks the returned results, the files left behind and the events reported on the way. The
 * fixture supplies the formatter, which records events under a lock, the executor, and a loopback
 * listener for the connectivity check. A test can also hook into the events, which is how a run
 * gets cancelled at a known moment. Recorded events are never cleared, so after a second run in
 * the same test the list still holds those of the first.
 */
#include "steprunner/run.hpp"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <thread>

#include "executor/shell_executor.hpp"
#include "model/base_names.hpp"
#include "netcheck/netcheck.hpp"
#include "output/callback.hpp"
#include "portalloc/portalloc.hpp"
#include "support/environment.hpp"
#include "testing/files.hpp"
#include "testing/scoped_env.hpp"
#include "testing/temp_dir.hpp"

namespace morvek::tasks::steprunner {
namespace {

using namespace std::chrono_literals;
using testing::ScopedEnv;
using testing::TempDir;

// A loopback listener: the connectivity probe's stand-in endpoint, so that failing
// commands never make the check dial out.
class LoopbackListener {
 public:
  // Listening is enough to look online: the kernel completes connections into the backlog, so
  // nobody has to call accept.
  LoopbackListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Port 0 lets the kernel choose a free port, which keeps tests that run side by side from
    // colliding.
    sockaddr_in address{.sin_family = AF_INET, .sin_port = 0, .sin_addr = {htonl(INADDR_LOOPBACK)}};
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd_, 64);
    // getsockname overwrites the address with the one really bound, and only then is the chosen
    // port known.
    socklen_t length = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~LoopbackListener() { ::close(fd_); }
  int port() const { return port_; }

 private:
  int fd_;
  int port_;
};

// Holds what the runs of one test share. Members are initialised in the order they are declared
// and some initialisers use earlier members, so reordering them can break the fixture.
class RunTest : public ::testing::Test {
 protected:
  // A run in the fixture's directory, reporting to and executing with the fixture's own.
  Result<RunResult> run(std::string_view yaml, RunOptions options = {},
                        const CancelToken& token = CancelToken()) {
    // These four fields are overwritten whatever the caller passed; a test chooses only the
    // others, such as env and killTracked.
    options.formatter = formatter_;
    options.executor = executor_;
    options.workDir = work_.path().string();
    options.probeEndpoints = probeEndpoints_;
    return RunString(token, yaml, options);
  }

  // Every event as "type step status output error" with the empty parts left out.
  std::vector<std::string> events(std::optional<EventType> type = std::nullopt) {
    std::lock_guard guard(mutex_);
    std::vector<std::string> described;
    for (const StepEvent& e : events_) {
      // Without a type every event is described; with one, the rest are passed over.
      if (type && e.Type != *type) continue;
      std::string text(toText(e.Type));
      const std::string_view status = e.Status ? toText(*e.Status) : "";
      // Joined by single spaces, so a step's first event reads "status a running", and an event
      // without a step has no gap where its ID would be.
      for (const std::string_view part : {std::string_view(e.StepID), status,
                                          std::string_view(e.Output), std::string_view(e.Error)}) {
        if (!part.empty()) text.append(" ").append(part);
      }
      described.push_back(text);
    }
    return described;
  }

  // The texts of one type of event in the order they were recorded: the output, or the error when
  // the output is empty.
  std::vector<std::string> outputs(EventType type) {
    std::vector<std::string> texts;
    std::lock_guard guard(mutex_);
    for (const StepEvent& e : events_) {
      if (e.Type == type) texts.push_back(e.Output.empty() ? e.Error : e.Output);
    }
    return texts;
  }

  // Optional hook of a test, called with each event after it has been recorded. It has to be set
  // before the run starts.
  std::function<void(const StepEvent&)> onEvent_;
  std::mutex mutex_;  // guards events_
  std::vector<StepEvent> events_;
  std::shared_ptr<CallbackFormatter> formatter_ = NewCallbackFormatter([this](const StepEvent& e) {
    {
      std::lock_guard guard(mutex_);
      events_.push_back(e);
    }
    // Called with the lock released, so a hook may itself use events() or outputs(), which take
    // the same non-recursive mutex.
    if (onEvent_) onEvent_(e);
  });
  // Shared by all runs of a test, so that a later run finds the background processes an earlier
  // one left in the tracker.
  std::shared_ptr<ShellExecutor> executor_ =
      std::make_shared<ShellExecutor>(std::nullopt, NewProcTracker(), linuxHost());
  // Has to stand before the endpoints below, whose initialiser asks it for its port.
  LoopbackListener online_;
  // What the runs' connectivity check dials: the listener above, so it answers online.
  std::vector<netcheck::Endpoint> probeEndpoints_{{"127.0.0.1", online_.port()}};
  TempDir work_;
};

// A failure passes down the chain from a to b to c, while d, which depends on nothing, still runs.
// The step for another platform leaves no result and no event at all.
TEST_F(RunTest, FailedStepsSkipTheirDependentsInChains) {
  auto result = run(R"(version: 1
steps:
  - {id: a, name: Alpha, type: command, run: "echo from a; exit 2"}
  - {id: b, name: Beta, type: command, run: "echo never", depends_on: [a]}
  - {id: c, name: Gamma, type: command, run: "echo never", depends_on: [b]}
  - {id: d, name: Delta, type: command, run: "echo independent"}
  - {id: w, name: Windows only, type: command, run: "echo no", platforms: [windows]}
)");
  ASSERT_TRUE(result.has_value()) << result.error().message();
  EXPECT_FALSE(result->Success);
  ASSERT_TRUE(result->Steps.has_value());
  std::vector<std::string> summary;
  for (const StepResult& step : *result->Steps) {
    summary.push_back(
        fmt::format("{} {} {} {}", step.StepID, toText(step.Status), step.ExitCode, step.Error));
    if (step.Status == StepStatus::Skipped) {
      // A skipped step never started, so it has no running time, and its exit code is -1 instead
      // of 0.
      EXPECT_EQ(step.Duration.count(), 0);
    }
  }
  // Breadth first: d was ready from the start, b only once a had run.
  EXPECT_EQ(summary, (std::vector<std::string>{"a failed 2 command exited with code 2",
                                               "d success 0 ", "b skipped -1 ", "c skipped -1 "}));
  // The reason for a skip appears only in the event; the result's Error stays empty. Each reason
  // names the direct dependency, so c blames Beta, not Alpha where the trouble began.
  EXPECT_EQ(events(), (std::vector<std::string>{
                          "status a running",
                          "debug DEBUG: Running: echo from a; exit 2",
                          "stdout a from a",
                          "error Step Failed: Step \"Alpha\" failed with exit code 2",
                          "status a failed",
                          "status d running",
                          "debug DEBUG: Running: echo independent",
                          "stdout d independent",
                          "status d success",
                          "status b skipped Depends on failed step: Alpha",
                          "status c skipped Depends on failed step: Beta",
                      }));
}

// The failing step is still recorded as failed, but it neither blocks its dependent nor turns the
// run's overall success to false.
TEST_F(RunTest, ContinueOnErrorKeepsDependentsAndSuccess) {
  auto result = run(R"(version: 1
steps:
  - {id: a, name: Alpha, type: command, run: "exit 1", continue_on_error: true}
  - {id: b, name: Beta, type: command, run: "true", depends_on: [a]}
)");
  ASSERT_TRUE(result.has_value());
  EXPECT_TRUE(result->Success);
  EXPECT_EQ((*result->Steps)[0].Status, StepStatus::Failed);
  EXPECT_EQ((*result->Steps)[1].Status, StepStatus::Success);
}

TEST_F(RunTest, RetriesAsThePolicySays) {
  // Each command appends a line to a file of its own whenever it runs, so the number of lines is
  // the number of attempts.
  const std::string counter = work_ / "count";
  auto result = run(R"(version: 1
steps:
  - id: flaky
    name: Flaky
    type: command
    run: "echo x >> count; echo Connection eTimedOut; exit 1"
    retry: {max_attempts: 3, delay: 10ms, on_output: ETIMEDOUT}
  - id: other
    name: Other
    type: command
    run: "echo y >> other; echo different; exit 1"
    retry: {max_attempts: 3, delay: 10ms, on_output: ETIMEDOUT}
  - id: unicode
    name: Unicode
    type: command
    run: "echo z >> unicode; echo 'échec de connexion'; exit 1"
    retry: {max_attempts: 2, delay: -5s, on_output: ÉCHEC}
  - id: broken
    name: Broken
    type: command
    run: "true"
    working_dir: /nonexistent/dir
    retry: {max_attempts: 3, delay: 10ms}
)");
  ASSERT_TRUE(result.has_value());
  // max_attempts counts the first try, so 3 means two retries. The output's "eTimedOut" matches
  // the policy's "ETIMEDOUT" because letter case is ignored.
  EXPECT_EQ(testing::readFile(counter), "x\nx\nx\n");
  EXPECT_EQ(testing::readFile(work_ / "other"), "y\n");  // output lacks the match: no retry
  // Letter case is Unicode's; a negative delay is printed as written and means no wait.
  EXPECT_EQ(testing::readFile(work_ / "unicode"), "z\nz\n");
  // A warning names the attempt about to start, so three attempts give 2/3 and 3/3. The steps
  // "other" and "broken" are missing from the list because they were not retried.
  EXPECT_EQ(outputs(EventType::Warning),
            (std::vector<std::string>{
                "WARNING: Retry: Retrying step \"Flaky\" (attempt 2/3) after 10ms...",
                "WARNING: Retry: Retrying step \"Flaky\" (attempt 3/3) after 10ms...",
                "WARNING: Retry: Retrying step \"Unicode\" (attempt 2/2) after -5s..."}));
  // After the last attempt the step ends as an ordinary failure with that command's exit code.
  const StepResult& flaky = (*result->Steps)[0];
  EXPECT_EQ(flaky.ExitCode, 1);
  EXPECT_EQ(flaky.Error, "command exited with code 1");

  // An executor error is never retried.
  const StepResult& broken = (*result->Steps)[3];
  // The working directory does not exist, so no command ran that could give an exit code.
  EXPECT_EQ(broken.ExitCode, -1);
  EXPECT_EQ(broken.Error,
            "failed to execute: failed to execute command: chdir /nonexistent/dir: No such file or "
            "directory");
  const auto errors = outputs(EventType::Error);
  EXPECT_EQ(errors.back(), "Execution Error: " + broken.Error);
}

TEST_F(RunTest, CancellingDuringARetryWaitEndsTheStep) {
  CancelToken token;
  // The warning announces the retry before its wait begins, so cancelling here catches the step
  // with a full minute of waiting ahead.
  onEvent_ = [&](const StepEvent& e) {
    if (e.Type == EventType::Warning) token.cancel();
  };
  const auto start = std::chrono::steady_clock::now();
  auto result = run(R"(version: 1
steps:
  - {id: s, name: S, type: command, run: "exit 1", retry: {max_attempts: 5, delay: 1m}}
  - {id: t, name: T, type: command, run: "true", depends_on: [s]}
)",
                    {}, token);
  ASSERT_TRUE(result.has_value());
  // Well under the one-minute delay, yet generous enough for a slow machine: passing shows that
  // the wait was cut short.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
  EXPECT_EQ((*result->Steps)[0].Error, "cancelled during retry wait");
  EXPECT_EQ((*result->Steps)[0].ExitCode, -1);
  // A step cancelled while waiting counts as failed for its dependents, which are skipped.
  EXPECT_EQ((*result->Steps)[1].Status, StepStatus::Skipped);
  // The cancellation shows in the result alone; no error event is reported for it.
  EXPECT_TRUE(outputs(EventType::Error).empty());
}

TEST_F(RunTest, ACancelledRunStartsNothingMoreAndBlamesNoNetwork) {
  CancelToken token;
  // The command prints "ready" after setting its trap, so the signal cannot arrive too early. Its
  // sleep runs in the background under "wait", because a shell puts off a trap until a foreground
  // command ends, but "wait" is interrupted at once.
  onEvent_ = [&](const StepEvent& e) {
    if (e.Type == EventType::Stdout && e.Output == "ready") token.cancel();
  };
  // The first command outlives the cancel by trapping SIGTERM and exiting 0; the steps after
  // it do not depend on it, and the connectivity probe would answer (online_ listens).
  auto result = run(R"(version: 1
steps:
  - {id: a, name: Trapping, type: command, run: "trap 'exit 0' TERM; echo ready; sleep 30 & wait"}
  - {id: b, name: Later, type: command, run: "touch later"}
  - {id: c, name: Dependent, type: command, run: "touch dependent", depends_on: [a]}
  - {id: d, name: Env file, type: write_env}
)",
                    {}, token);
  ASSERT_TRUE(result.has_value());
  EXPECT_FALSE(result->Success);
  std::vector<std::string> summary;
  for (const StepResult& step : *result->Steps) {
    // The suffix would show a step whose failure was put down to the network; none is expected
    // here.
    summary.push_back(fmt::format("{} {} {} {}{}", step.StepID, toText(step.Status), step.ExitCode,
                                  step.Error, step.NetworkError ? " network" : ""));
  }
  // Step a is failed although its command exited with 0, because the run had been cancelled. Steps
  // b and d were ready and are marked as cancelled, while c is skipped for its failed dependency
  // and so comes after d.
  EXPECT_EQ(summary, (std::vector<std::string>{"a failed -1 cancelled", "b failed -1 cancelled",
                                               "d failed -1 cancelled", "c skipped -1 "}));
  // Each file would be the trace of a step that ran after the cancel, including the env file,
  // which needs no command.
  for (const char* file : {"later", "dependent", ".env"}) {
    EXPECT_FALSE(std::filesystem::exists(work_ / file)) << file;
  }
  // A single "Running" line shows that no later command was even announced.
  EXPECT_EQ(
      events(EventType::Debug),
      std::vector<std::string>{"debug DEBUG: Running: trap 'exit 0' TERM; echo ready; sleep 30 & "
                               "wait"});
  EXPECT_TRUE(events(EventType::Warning).empty());
}

TEST_F(RunTest, PortsAreAllocatedAndOverrideStepAndSuppliedValues) {
  // A port the system has just given out is very likely free, but another process may take it
  // before the run does. The assertions below therefore accept the whole range.
  auto free = portalloc::osAssignedPort();
  ASSERT_TRUE(free.has_value());
  const std::string yaml = "version: 1\nports:\n  PORT: {preferred: " + std::to_string(*free) +
                           ", range: 50}\nsteps:\n"
                           "  - id: s\n    name: S\n    type: command\n"
                           "    run: echo \"$PORT $NAME $OTHER\"\n"
                           "    env: {PORT: \"1\", NAME: from-step}\n";
  // PORT has three sources: 2 supplied, 1 in the step and the allocated number, which wins. NAME
  // comes from the step over the supplied value, and OTHER has only its supplied value.
  auto result = run(yaml, {.env = {{"PORT", "2"}, {"NAME", "supplied"}, {"OTHER", "kept"}}});
  ASSERT_TRUE(result.has_value()) << result.error().message();
  const auto lines = outputs(EventType::Stdout);
  ASSERT_EQ(lines.size(), 1u);
  int port = 0;
  // Room for the 31 characters that the format below admits, plus the terminating zero.
  char name[32] = {};
  ASSERT_EQ(std::sscanf(lines[0].c_str(), "%d %31s", &port, name), 2) << lines[0];
  EXPECT_GE(port, *free);
  EXPECT_LE(port, *free + 50);
  // For an allocated port of 40000 the line would be "40000 from-step kept", with nothing of the
  // losing values.
  EXPECT_EQ(lines[0], std::to_string(port) + " from-step kept");
}

TEST_F(RunTest, BackgroundCommandIsTrackedWithItsInferredPort) {
  // The run returns while the command is still going. With "exec" the sleep takes the place of its
  // shell, so no extra child process is left between them.
  auto result = run(R"(version: 1
steps:
  - {id: s, name: Server, type: command, mode: background, run: "exec sleep 30",
     env: {VITE_PORT: "5173"}}
)");
  ASSERT_TRUE(result.has_value());
  const auto tracked = executor_->TrackedProcesses();
  ASSERT_EQ(tracked.size(), 1u);
  // The file has no ports section; the number was taken from the step's VITE_PORT variable.
  EXPECT_EQ(tracked[0].Port, "5173");
  EXPECT_EQ(tracked[0].StepName, "Server");
  EXPECT_EQ(tracked[0].ProjectDir, work_.path().string());
  // A later run that asks for it stops what earlier runs left running.
  ASSERT_TRUE(run("version: 1\nsteps: [{id: t, name: T, type: command, run: 'true'}]\n",
                  {.killTracked = true})
                  .has_value());
  // The second run's own command is a foreground one, so it adds nothing to the tracker and the
  // list ends up empty.
  EXPECT_TRUE(executor_->TrackedProcesses().empty());
}

TEST_F(RunTest, WriteEnvWritesDeclaredValuesSorted) {
  // The mask takes bits away from the mode a file is created with. Under 022 the requested 0644
  // stays 0644, whereas a mask of 077 would leave 0600 and fail the check below.
  const auto oldMask = ::umask(022);
  std::filesystem::create_directory(work_ / "app");
  auto result = run(R"(version: 1
env:
  TOKEN: {required: true}
  COLOR: {description: Main colour, default: red}
  URL: {default: "postgres://u:p@h/db?x=1 y"}
ports:
  WEB: {preferred: 40123}
steps:
  - {id: env, name: Env, type: write_env, working_dir: app}
  - {id: local, name: Local, type: write_env, env_file: /.env.local}
  - {id: escape, name: Escape, type: write_env, env_file: ../../outside}
)",
                    {.env = {{"TOKEN", "abc"}, {"EXTRA", "not written"}}});
  ::umask(oldMask);
  ASSERT_TRUE(result.has_value());
  // Names come out sorted whatever their order in the file. Neither the port WEB nor the supplied
  // EXTRA is declared under env, so neither is written, and values stand without quotes even when
  // they hold a space.
  const std::string expected =
      "# Main colour\nCOLOR=red\n\nTOKEN=abc\n\nURL=postgres://u:p@h/db?x=1 y\n";
  EXPECT_EQ(testing::readFile(work_ / "app/.env"), expected);
  // The leading slash of "/.env.local" does not reach the file system's root; the name is joined
  // below the step's directory.
  EXPECT_EQ(testing::readFile(work_ / ".env.local"), expected);
  struct stat info {};
  ::stat((work_ / "app/.env").c_str(), &info);
  // The mask keeps the permission bits and drops those that tell the type of file.
  EXPECT_EQ(info.st_mode & 0777, 0644u);
  EXPECT_EQ(outputs(EventType::Notice)[0], "NOTICE: Write Env: Wrote 3 variables to .env");

  // ".." parts cannot lead out of the step's directory.
  EXPECT_EQ((*result->Steps)[2].Status, StepStatus::Success);
  // The ".." parts are resolved against a root placed at the step's directory, so "../../outside"
  // comes down to "outside" inside it and the step succeeds.
  EXPECT_EQ(testing::readFile(work_ / "outside"), expected);
  // Two levels up is where the name would have led if it had been joined as written.
  EXPECT_FALSE(std::filesystem::exists(work_.path().parent_path().parent_path() / "outside"));
}

// With no variables the text is empty, but opening the file still creates it, so step a succeeds
// with an empty file. Step b fails at open, because the writer does not create directories.
TEST_F(RunTest, WriteEnvWithoutVariablesWritesAnEmptyFileButNeedsItsDirectory) {
  auto result = run(R"(version: 1
steps:
  - {id: a, name: A, type: write_env}
  - {id: b, name: B, type: write_env, working_dir: missing}
)");
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(testing::readFile(work_ / ".env"), "");
  EXPECT_EQ(outputs(EventType::Notice)[0], "NOTICE: Write Env: Wrote 0 variables to .env");
  EXPECT_EQ(
      (*result->Steps)[1].Error,
      "failed to write env file: open " + (work_ / "missing/.env") + ": No such file or directory");
}

TEST_F(RunTest, WriteEnvDoesNotFollowALinkAtTheFileName) {
  testing::writeFile(work_ / "target", "kept\n");
  std::filesystem::create_symlink(work_ / "target", work_ / ".env");
  // This link's target does not exist. Opening with O_CREAT would normally create it through the
  // link, so the case differs from overwriting a file that is already there.
  std::filesystem::create_symlink(work_ / "created", work_ / "dangling.env");
  auto result = run(R"(version: 1
env: {A: {default: "1"}}
steps:
  - {id: a, name: A, type: write_env}
  - {id: b, name: B, type: write_env, env_file: dangling.env}
)");
  ASSERT_TRUE(result.has_value());
  // The steps are independent, so their results stand in file order and can be picked by position.
  for (const auto& [step, name] : {std::pair{0, ".env"}, std::pair{1, "dangling.env"}}) {
    EXPECT_EQ((*result->Steps)[step].Error, "failed to write env file: " + (work_ / name) +
                                                " is a symbolic link; it is not followed");
  }
  // The old content shows that the refusal came before the file was truncated.
  EXPECT_EQ(testing::readFile(work_ / "target"), "kept\n");
  EXPECT_FALSE(std::filesystem::exists(work_ / "created"));
}

TEST_F(RunTest, ExplainsFailuresByTheNetworkOrAnAntivirus) {
  auto antivirus = run(R"(version: 1
steps:
  - {id: s, name: Install, type: command, run: "echo 'npm ERR! code EPERM' >&2; exit 1"}
)");
  ASSERT_TRUE(antivirus.has_value());
  // EPERM in the output while the network answers leads to the antivirus hint, which is added
  // after the plain exit code message.
  EXPECT_EQ((*antivirus->Steps)[0].Error,
            "command exited with code 1. This may be caused by antivirus software (e.g. Windows "
            "Defender) locking files during installation. Try excluding your development folder "
            "from real-time scanning");
  EXPECT_EQ(outputs(EventType::Warning).back(),
            "WARNING: Antivirus Hint: EPERM errors can be caused by antivirus real-time scanning. "
            "Consider excluding your development folder from Windows Defender.");

  // No endpoint answers (nothing listens on port 1): the failure is put down to the network.
  probeEndpoints_ = {{"127.0.0.1", 1}};
  // The output holds EPERM again, so this also shows which explanation wins: the offline message
  // takes the place of the whole error and no antivirus hint is added.
  auto offline = run(R"(version: 1
steps:
  - {id: s, name: Install, type: command, run: "echo EPERM; exit 7"}
)");
  ASSERT_TRUE(offline.has_value());
  const StepResult& step = (*offline->Steps)[0];
  EXPECT_TRUE(step.NetworkError);
  // The command's own exit code is kept, although the error text is replaced.
  EXPECT_EQ(step.ExitCode, 7);
  EXPECT_EQ(step.Error, netcheck::OfflineMessage);
  const auto errors = outputs(EventType::Error);
  // The event still gives the ordinary wording, so the network explanation is to be found in the
  // result, not here.
  EXPECT_EQ(errors.back(), "Step Failed: Step \"Install\" failed with exit code 7");
}

TEST_F(RunTest, ToolCheckInstallsIntoItsBinPathAndPersistsItOnce) {
  testing::TempHome home;
  // The run changes PATH in this very process, so the test starts from a known value that does not
  // contain the tool.
  ScopedEnv path("PATH", "/usr/bin:/bin");
  // The install command writes a small script named after the tool and makes it executable. The
  // tool can be found afterwards only if its bin_path has been added to PATH.
  const std::string yaml = R"(version: 1
tools:
  mytool:
    install: {linux: "mkdir -p $HOME/.mytool/bin && printf '#!/bin/sh\necho 1.0\n' > $HOME/.mytool/bin/mytool && chmod +x $HOME/.mytool/bin/mytool && echo installed"}
    bin_path: ~/.mytool/bin
steps:
  - {id: t, name: Tool, type: tool_check, tool: mytool}
)";
  auto first = run(yaml);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ((*first->Steps)[0].Status, StepStatus::Success) << (*first->Steps)[0].Error;
  const std::string binDir = home / ".mytool/bin";
  // The new directory goes in front, so the freshly installed tool is found before others of the
  // same name.
  EXPECT_EQ(environment::get("PATH"), binDir + ":/usr/bin:/bin");
  const std::string envFile = home / ".morvek/env";
  // The saved line keeps $HOME unexpanded, unlike the PATH of the process, which needs the real
  // directory.
  EXPECT_EQ(testing::readFile(envFile), "export PATH=\"$HOME/.mytool/bin:$PATH\"\n");
  // The install command's output is reported as the step's own, and PATH is extended before the
  // tool is declared installed.
  EXPECT_EQ(events(), (std::vector<std::string>{
                          "status t running",
                          "debug DEBUG: Checking if 'mytool' is available...",
                          "warning WARNING: Tool Missing: mytool not found, attempting install...",
                          "stdout t installed",
                          "debug DEBUG: Added ~/.mytool/bin to PATH",
                          "notice NOTICE: Tool Installed: mytool successfully installed",
                          "status t success",
                      }));

  // Installed now: the second run finds it and changes nothing.
  auto second = run(yaml);
  ASSERT_TRUE(second.has_value());
  // The directory appears once in PATH and once in the saved file, as after the first run.
  EXPECT_EQ(environment::get("PATH"), binDir + ":/usr/bin:/bin");
  EXPECT_EQ(testing::readFile(envFile), "export PATH=\"$HOME/.mytool/bin:$PATH\"\n");
  // The last notice belongs to the second run; the first run's notice about the installation is
  // still in the list before it.
  EXPECT_EQ(outputs(EventType::Notice).back(),
            "NOTICE: Tool Check: mytool is installed at " + binDir + "/mytool");
}

TEST_F(RunTest, AvailableToolTouchesNothingAndReportsItsVersion) {
  testing::TempHome home;
  ScopedEnv path("PATH", "/usr/bin:/bin");
  // The tool's install command would fail and its bin_path is not in PATH, so either one being
  // used would leave a trace.
  auto result = run(R"(version: 1
tools:
  sh: {check: "echo 5.2.1", bin_path: ~/.never/bin, install: {linux: "exit 1"}}
steps:
  - {id: t, name: Tool, type: tool_check, tool: sh}
)");
  ASSERT_TRUE(result.has_value());
  // A tool that is found already needs no bin_path, so neither PATH nor the saved file is touched.
  EXPECT_EQ(environment::get("PATH"), "/usr/bin:/bin");
  EXPECT_FALSE(std::filesystem::exists(home / ".morvek"));
  // The custom check command supplies the version line, which is passed on as the step's standard
  // output.
  EXPECT_EQ(outputs(EventType::Stdout), std::vector<std::string>{"5.2.1"});
  EXPECT_EQ(outputs(EventType::Notice),
            std::vector<std::string>{"NOTICE: Tool Check: sh is installed at /usr/bin/sh"});
}

TEST_F(RunTest, ToolInstallFailuresAndFallbacks) {
  ScopedEnv path("PATH", "/usr/bin:/bin");
  // Three ways to end without the tool: a command for another platform only, a fallback that
  // succeeds without installing anything, and no commands at all.
  auto result = run(R"(version: 1
tools:
  nofallback: {install: {windows: "winget install x"}}
  withfallback: {install: {windows: "winget install x"}, install_fallback: {linux: "true"}}
  nothing: {}
steps:
  - {id: a, name: A, type: tool_check, tool: nofallback}
  - {id: b, name: B, type: tool_check, tool: withfallback}
  - {id: c, name: C, type: tool_check, tool: nothing}
)");
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ((*result->Steps)[0].Error,
            "failed to install \"nofallback\": no install command for tool \"nofallback\" on "
            "platform \"linux\"");
  // The fallback "true" exits with 0, but success is judged by looking for the tool again, not by
  // the exit code.
  EXPECT_EQ((*result->Steps)[1].Error, "tool \"withfallback\" still not available after install");
  EXPECT_EQ((*result->Steps)[2].Error,
            "tool \"nothing\" not found and no install commands defined");
  const auto warnings = outputs(EventType::Warning);
  // Searched for anywhere in the list, since the other steps report warnings of their own.
  EXPECT_NE(std::find(warnings.begin(), warnings.end(),
                      "WARNING: Install Failed: primary install of \"withfallback\" failed, trying "
                      "fallback..."),
            warnings.end());
}

TEST_F(RunTest, PreparationErrorsReportNothing) {
  auto missing = run(R"(version: 1
env: {API_KEY: {required: true}}
steps: [{id: s, name: S, type: command, run: "true"}]
)");
  // Here the run itself returns an error instead of a result with failed steps, because values are
  // settled before the first step starts.
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(is(missing.error(), ErrMissingEnvVar));
  EXPECT_TRUE(events().empty());

  // A supplied value satisfies a required variable; one with neither value nor default is empty.
  auto supplied = run(R"(version: 1
env: {A: {}, B: {required: true}}
steps: [{id: s, name: S, type: command, run: "echo \"[$A][$B]\""}]
)",
                      {.env = {{"B", "2"}}});
  ASSERT_TRUE(supplied.has_value());
  // A has neither a supplied value nor a default and comes out as an empty string. The list holds
  // this run's line alone because the run before it reported nothing.
  EXPECT_EQ(outputs(EventType::Stdout), std::vector<std::string>{"[][2]"});
}

TEST_F(RunTest, StepsWithoutACommandForThePlatformFail) {
  // Unlike a step limited by "platforms", which is left out quietly, this one is meant to run here
  // and only lacks a command, so it fails.
  auto result = run(R"(version: 1
steps: [{id: s, name: S, type: command, run: {windows: dir}}]
)");
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ((*result->Steps)[0].Error,
            "steprunner: no run command for current platform: step \"s\" has no run command for "
            "\"linux\"");
  EXPECT_EQ(outputs(EventType::Error)[0], "No Platform Command: " + (*result->Steps)[0].Error);
}

// The platform token and the values of variables the file marks secret never leave a run, in
// output lines (also when a value arrives in two reads) or in any other report; short values
// and other variables show as they are, and output that only begins a secret still shows
// when the stream ends.
TEST_F(RunTest, HidesTheTokenAndSecretVariablesInEverythingReported) {
  const std::string token = "mvk_live_0123456789abcdef";
  const std::string key = "sk_test_51HdEaDbEeF";
  // The second step cuts the token after nine characters, so the first write ends in "mvk_live_"
  // and the rest follows after a pause. The pause makes it likely that the halves arrive in
  // separate reads. Its last line ends in "mvk_", which could be the start of a token.
  auto result = run(R"yaml(version: 1
env:
  PAYMENT_API_KEY: {secret: true, required: true}
  SHORT_PIN: {secret: true, default: "123"}
  SHOWN: {default: plain-value}
steps:
  - id: say
    name: Say them
    type: command
    run: |
      echo "token is $MORVEK_API_TOKEN"
      echo "key $PAYMENT_API_KEY, pin $SHORT_PIN, shown $SHOWN" >&2
  - id: split
    name: Say the token in two writes
    type: command
    run: |
      printf 'in pieces %s' "$(printf %s "$MORVEK_API_TOKEN" | cut -c1-9)"
      sleep 0.3
      printf '%s!\n' "$(printf %s "$MORVEK_API_TOKEN" | cut -c10-)"
      printf 'no line feed at the end mvk_'
  - id: fail
    name: Fail loudly
    type: command
    run: echo "$PAYMENT_API_KEY" "$MORVEK_API_TOKEN"; exit 4
)yaml",
                    {.env = {{"MORVEK_API_TOKEN", token}, {"PAYMENT_API_KEY", key}}});
  ASSERT_TRUE(result.has_value()) << result.error().message();

  std::map<std::string, std::vector<std::string>> linesByStep;
  {
    std::lock_guard guard(mutex_);
    for (const StepEvent& e : events_) {
      // The two halves are looked for as well as the whole values, because a token hidden only
      // when it arrives in one piece would still show up as fragments. Events of every type are
      // searched, not only output lines.
      for (const std::string& piece : {token, key, token.substr(0, 9), token.substr(9)}) {
        EXPECT_EQ(e.Output.find(piece), std::string::npos) << e.Output;
        EXPECT_EQ(e.Error.find(piece), std::string::npos) << e.Error;
      }
      if (e.Type == EventType::Stdout || e.Type == EventType::Stderr) {
        // Grouped by step and in order of arrival, with both streams together, so that the lines
        // of each step can be compared as a whole.
        linesByStep[e.StepID].push_back(e.Output);
      }
    }
  }
  EXPECT_EQ(linesByStep["say"],
            (std::vector<std::string>{"token is ***", "key ***, pin 123, shown plain-value"}));
  // However the reads fell, the two halves came out as one line with one hidden token.
  EXPECT_EQ(linesByStep["split"],
            (std::vector<std::string>{"in pieces ***!", "no line feed at the end mvk_"}));
  // Two different values on one line are hidden one by one, and the space between them stays.
  EXPECT_EQ(linesByStep["fail"], std::vector<std::string>{"*** ***"});
  EXPECT_EQ((*result->Steps)[2].Error, "command exited with code 4");
}

}  // namespace
}  // namespace morvek::tasks::steprunner
