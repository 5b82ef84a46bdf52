#include "core/server_watch.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <iostream>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "testing/eventually.hpp"

namespace morvek::app {
namespace {

using namespace std::chrono_literals;
using base::CancelToken;
using base::testing::eventually;
using tasks::ExecMode;
using tasks::ExecOpts;
using Clock = std::chrono::steady_clock;

// A TCP socket on 127.0.0.1, bound to `port` (0: one the system picks) and listening.
int listenOn(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, 8) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// A port nothing listens on now: the system picks it, and it is given back at once.
uint16_t unusedPort() {
  const int fd = listenOn(0);
  sockaddr_in address{};
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

// Starts listening on `port` after `delay`, from a thread of its own, and notes when.
class LateListener {
 public:
  LateListener(uint16_t port, std::chrono::milliseconds delay)
      : thread_([this, port, delay] {
          std::this_thread::sleep_for(delay);
          fd_ = listenOn(port);
          openedAt_ = Clock::now();
        }) {}
  ~LateListener() {
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
  }
  // Waits for the thread, then says when the port opened (none when it could not).
  std::optional<Clock::time_point> openedAt() {
    if (thread_.joinable()) thread_.join();
    if (fd_ < 0) return std::nullopt;
    return openedAt_;
  }

 private:
  int fd_ = -1;
  Clock::time_point openedAt_;
  std::thread thread_;  // last: started once the fields above exist
};

TEST(PortProbeTest, AnswersOnceALateListenerOpens) {
  const auto always = [] { return true; };
  std::vector<double> delays;
  for (const auto opensAfter : {0ms, 130ms, 400ms, 777ms, 1100ms}) {
    const uint16_t port = unusedPort();
    LateListener listener(port, opensAfter);
    ASSERT_TRUE(waitUntilListening(CancelToken(), port, always, {.interval = 250ms, .limit = 30s}))
        << "port " << port << " opened after " << opensAfter.count() << " ms";
    const auto answered = Clock::now();
    const auto opened = listener.openedAt();
    ASSERT_TRUE(opened.has_value());
    delays.push_back(std::chrono::duration<double, std::milli>(answered - *opened).count());
  }
  // A figure for the reader, not a check: a probe every 250 ms notices an open port within
  // one interval.
  std::cout << "delay from the port's opening to the probe's answer (ms):";
  for (const double delay : delays) std::cout << " " << delay;
  std::cout << "\n";
}

TEST(PortProbeTest, APortThatNeverOpensEndsWithItsProcessItsRunOrItsTime) {
  struct Case {
    const char* name;
    PortProbeTiming timing;
    int runningAnswers;  // how many times the process is said to be running
    bool cancelled;      // the run is cancelled while the probe waits
  };
  const Case cases[] = {
      {"the process ends", {.interval = 50ms, .limit = 60s}, 4, false},
      {"the run is cancelled", {.interval = 50ms, .limit = 60s}, -1, true},
      {"the time is up", {.interval = 50ms, .limit = 300ms}, -1, false},
  };
  for (const Case& c : cases) {
    const uint16_t port = unusedPort();
    CancelToken run;
    std::atomic<int> asked{0};
    const auto stillRunning = [&] {
      ++asked;
      // Cancelled from inside its second look, so surely while the probe waits.
      if (c.cancelled && asked == 2) run.cancel();
      return c.runningAnswers < 0 || asked <= c.runningAnswers;
    };
    // Without its end the probe would go on for a minute: the test's own limit shows it.
    auto probing = std::async(
        std::launch::async, [&] { return waitUntilListening(run, port, stillRunning, c.timing); });
    ASSERT_EQ(probing.wait_for(30s), std::future_status::ready) << c.name;
    EXPECT_FALSE(probing.get()) << c.name;
    if (c.runningAnswers >= 0) {
      EXPECT_EQ(asked, c.runningAnswers + 1) << c.name;
    }
  }
}

TEST(ServerWatchTest, OnlyABackgroundCommandWithAPortNumberIsProbed) {
  struct Case {
    ExecOpts opts;
    std::optional<uint16_t> port;
  };
  const Case cases[] = {
      {{.Mode = ExecMode::Background, .Port = "4173"}, 4173},
      {{.Mode = ExecMode::Background, .Port = "65535"}, 65535},
      {{.Mode = ExecMode::Foreground, .Port = "4173"}, std::nullopt},
      {{.Mode = ExecMode::Terminal, .Port = "4173"}, std::nullopt},
      {{.Privileged = true, .Mode = ExecMode::Background, .Port = "4173"}, std::nullopt},
      {{.Mode = ExecMode::Background, .Port = ""}, std::nullopt},
      {{.Mode = ExecMode::Background, .Port = "0"}, std::nullopt},
      {{.Mode = ExecMode::Background, .Port = "65536"}, std::nullopt},
      {{.Mode = ExecMode::Background, .Port = "4173 "}, std::nullopt},
      {{.Mode = ExecMode::Background, .Port = "-1"}, std::nullopt},
      {{.Mode = ExecMode::Background, .Port = "http"}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(probedPort(c.opts), c.port) << c.opts.Port;
}

class ServerWatchRunTest : public ::testing::Test {
 protected:
  std::shared_ptr<tasks::ShellExecutor> executor = std::make_shared<tasks::ShellExecutor>(
      std::nullopt, tasks::NewProcTracker(), tasks::linuxHost());
  std::mutex mutex;  // guards ready
  std::vector<ServerReadyEvent> ready;
  std::vector<Clock::time_point> readyAt;  // when each was reported
  ServerWatch watch;                       // last: its probes end before the members above go
  std::shared_ptr<tasks::Executor> run = watch.watching(executor, [this](const auto& event) {
    std::lock_guard guard(mutex);
    ready.push_back(event);
    readyAt.push_back(Clock::now());
  });

  void TearDown() override { executor->KillTracked(); }

  size_t readyCount() {
    std::lock_guard guard(mutex);
    return ready.size();
  }

  base::Result<tasks::ExecResult> startServer(const CancelToken& token, const std::string& command,
                                              uint16_t port) {
    return run->Execute(token, command,
                        {.Env = {{"PORT", std::to_string(port)}},
                         .Mode = ExecMode::Background,
                         .StepID = "serve",
                         .StepName = "Start the web server",
                         .ProjectDir = "/p/site",
                         .Port = std::to_string(port)});
  }
};

TEST_F(ServerWatchRunTest, AServerThatComesUpIsReportedOnceAndListedWithItsAddress) {
  const uint16_t port = unusedPort();
  // Up after the executor has decided that it goes on running.
  auto started = startServer(
      CancelToken(), "sleep 2.5; exec /usr/bin/python3 -m http.server \"$PORT\" --bind 127.0.0.1",
      port);
  ASSERT_TRUE(started.has_value()) << started.error().message();
  ASSERT_NE(started->PID, 0);
  ASSERT_TRUE(eventually([&] { return readyCount() == 1; }, 30s));
  const std::string url = "http://localhost:" + std::to_string(port) + "/";
  {
    std::lock_guard guard(mutex);
    EXPECT_EQ(ready[0].StepID, "serve");
    EXPECT_EQ(ready[0].Port, port);
    EXPECT_EQ(ready[0].URL, url);
  }
  EXPECT_TRUE(eventually([&] { return watch.probesRunning() == 0; }, 30s));

  const auto tracked = executor->TrackedProcesses();
  ASSERT_EQ(tracked.size(), 1u);
  EXPECT_EQ(watch.urlOf(tracked[0]), url);
  // The same process id started at another time is another process.
  tasks::TrackedProc later = tracked[0];
  later.StartedAt += 1s;
  EXPECT_EQ(watch.urlOf(later), "");
  EXPECT_EQ(readyCount(), 1u);
}

// The executor decides after 2 s that a background command goes on running: a port that
// opens before that is reported as one that opens after it, and its process is listed too.
TEST_F(ServerWatchRunTest, APortThatOpensBeforeOrAfterTheDecisionIsReportedAndListed) {
  std::vector<double> delays;
  for (const auto opensAfter : {640ms, 2870ms}) {
    const uint16_t port = unusedPort();
    const size_t before = readyCount();
    LateListener listener(port, opensAfter);
    auto started = startServer(CancelToken(), "exec sleep 60", port);
    ASSERT_TRUE(started.has_value()) << started.error().message();
    ASSERT_TRUE(eventually([&] { return readyCount() == before + 1; }, 30s))
        << "opened after " << opensAfter.count() << " ms";
    const auto opened = listener.openedAt();
    ASSERT_TRUE(opened.has_value());
    const std::string url = "http://localhost:" + std::to_string(port) + "/";
    {
      std::lock_guard guard(mutex);
      EXPECT_EQ(ready.back().URL, url);
      delays.push_back(std::chrono::duration<double, std::milli>(readyAt.back() - *opened).count());
    }
    const auto tracked = executor->TrackedProcesses();
    const auto process = std::ranges::find(tracked, started->PID, &tasks::TrackedProc::PID);
    ASSERT_NE(process, tracked.end());
    EXPECT_EQ(watch.urlOf(*process), url);
  }
  // A figure for the reader, not a check.
  std::cout << "delay from the port's opening to the server-ready report (ms):";
  for (const double delay : delays) std::cout << " " << delay;
  std::cout << "\n";
}

TEST_F(ServerWatchRunTest, AServerThatNeverAnswersIsNotReportedAndItsProbeEndsWithIt) {
  struct Case {
    const char* name;
    const char* command;
    bool cancelRun;
  };
  const Case cases[] = {
      {"the process ends", "sleep 5", false},
      {"the process ends within the decision time", "sleep 0.3; exit 0", false},
      {"the run is cancelled", "exec sleep 60", true},
  };
  for (const Case& c : cases) {
    CancelToken token;
    auto started = startServer(token, c.command, unusedPort());
    ASSERT_TRUE(started.has_value()) << c.name;
    if (c.cancelRun) token.cancel();
    // The probe's own limit is a minute: ending well before shows it followed the process.
    EXPECT_TRUE(eventually([&] { return watch.probesRunning() == 0; }, 30s)) << c.name;
  }
  EXPECT_EQ(readyCount(), 0u);
  // The tracker forgets an ended process from its own waiter thread, which may come after the
  // probe saw the end.
  EXPECT_TRUE(eventually([&] { return executor->TrackedProcesses().empty(); }, 30s));
}

TEST_F(ServerWatchRunTest, TheRunGoesOnWhileTheProbeWaits) {
  auto started = startServer(CancelToken(), "exec sleep 60", unusedPort());
  ASSERT_TRUE(started.has_value());
  EXPECT_EQ(started->ExitCode, 0);
  EXPECT_EQ(watch.probesRunning(), 1u);
  executor->KillTracked();
  EXPECT_TRUE(eventually([&] { return watch.probesRunning() == 0; }, 30s));
}

}  // namespace
}  // namespace morvek::app
