// A run that prints a million lines, installed as the page installs it: through the dev bridge
// to a reader slower than the run, with the reference platform serving the task file. It needs
// an optimised build to finish in time (minutes under the sanitizers, whose builds leave it
// out); the event queue and the bridge's streams have suites of their own there.

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <iostream>

#include "manifest/manifest.hpp"
#include "shell/devserver/bridge_test_support.hpp"
#include "testing/files.hpp"
#include "testing/temp_dir.hpp"

namespace morvek::app {
namespace {

using namespace std::chrono_literals;
using base::testing::readFile;
using ::testing::HasSubstr;
using testing::Json;

// Each line written on its own: the engine reports what one read of the pipe holds, and a
// line that two reads share would count twice.
constexpr int kFloodLines = 1000000;
constexpr const char* kFlood = R"(version: "1"
steps:
  - id: flood
    name: Print a million lines
    type: command
    run: awk 'BEGIN { for (i = 1; i <= 1000000; i++) { print "line " i; fflush() } }'
)";

class FloodThroughBridgeTest : public testing::DevBridgeTest {
 protected:
  void SetUp() override {
    DevBridgeTest::SetUp();
    // The App reads the manifest when it starts: the template is added before.
    const Json flood = {{"id", "flood"}, {"name", "Flood"}, {"bootstrap", kFlood}};
    auto answer = platformSend("POST", "/__ref/templates", flood);
    ASSERT_TRUE(answer && answer->status == 200);
    startApp([url = platform.url() + "/templates.json"] { return fetchTemplateManifest(url); });
    ASSERT_EQ(call("SetDevHomeDir", {home}), ok(nullptr));
  }

  Json prepare(const std::string& slug, const std::string& name) {
    return call("PrepareInstallation", {templateID(slug), name});
  }

  base::testing::TempDir root;
  const std::string home = root / "dev home";
};

// The standard output of the program goes nowhere for the scope: a run's workflow-command
// lines would otherwise fill the test's log.
class QuietStandardOutput {
 public:
  QuietStandardOutput() : saved_(std::cout.rdbuf(nullptr)) {}
  ~QuietStandardOutput() { std::cout.rdbuf(saved_); }
  QuietStandardOutput(const QuietStandardOutput&) = delete;
  QuietStandardOutput& operator=(const QuietStandardOutput&) = delete;

 private:
  std::streambuf* saved_;
};

TEST_F(FloodThroughBridgeTest, AMillionLinesReachASlowReaderAsTheirEndAndAreAllLogged) {
  QuietStandardOutput quiet;
  // The page here reads a little, then pauses: it cannot take the lines as fast as they come.
  events = std::make_unique<testing::EventStream>(shell->port(), shell->token(), 100ms, 256 * 1024);
  ASSERT_EQ(prepare("flood", "flood")["ok"], true);
  std::atomic<size_t> mostBuffered = 0;
  std::jthread sampler([&](std::stop_token stop) {
    while (!stop.stop_requested()) {
      mostBuffered = std::max(mostBuffered.load(), shell->bufferedEventBytes());
      std::this_thread::sleep_for(5ms);
    }
  });
  ASSERT_EQ(call("StartInstallation", Json::array({Json::object()})), ok(nullptr));

  const Json complete = awaitEvent("install:complete", 1);
  sampler.request_stop();
  ASSERT_EQ(complete["success"], true) << complete;
  ASSERT_EQ(complete["steps"].size(), 1u);
  EXPECT_EQ(complete["steps"][0]["status"], "success");
  EXPECT_LE(mostBuffered.load(), EventQueue::kOutputBudgetBytes + 64 * 1024)
      << "what waits for the reader stays within its budget";

  // Every line is in the log, which only the user can read; the page got the step's end and
  // a summary of the lines it could not take, which names the log.
  const std::string logFile = complete["logFile"];
  EXPECT_EQ(awaitEvent("install:run-log", 1), Json({{"logFile", logFile}}));
  struct stat info {};
  ASSERT_EQ(::stat(logFile.c_str(), &info), 0) << logFile;
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  const std::string log = readFile(logFile);
  EXPECT_THAT(log, HasSubstr("\nline 1\nline 2\n"));
  EXPECT_TRUE(log.ends_with(fmt::format("line {}\n", kFloodLines) + "::endgroup::\n"))
      << log.substr(log.size() - std::min<size_t>(log.size(), 300));
  int lines = 0, summarised = 0;
  std::vector<std::string> statuses;
  for (const auto& event : events->events()) {
    if (event.name != "install:step-event") continue;
    if (event.data.contains("status")) statuses.push_back(event.data["status"]);
    if (!event.data.contains("output") || event.data["type"] != "stdout") continue;
    const std::string output = event.data["output"];
    if (!output.starts_with("… ")) {
      lines += output.starts_with("line ");
      continue;
    }
    EXPECT_TRUE(output.ends_with(" not shown here — the full log is in " + logFile)) << output;
    summarised += std::stoi(output.substr(std::string("… ").size()));
  }
  EXPECT_EQ(statuses, (std::vector<std::string>{"running", "success"}));
  EXPECT_GT(summarised, 0);
  EXPECT_EQ(lines + summarised, kFloodLines);

  // The page may open that log, and nothing else through this operation.
  EXPECT_EQ(call("OpenRunLog", {logFile}), ok(nullptr));
  EXPECT_EQ(opened().back(), "file://" + logFile);
  for (const std::string& other :
       {std::string("/etc/passwd"), home + "/flood/x.log", std::string("relative.log")}) {
    EXPECT_EQ(call("OpenRunLog", {other}), failed("not a run log: \"" + other + "\""));
  }
}

}  // namespace
}  // namespace morvek::app
