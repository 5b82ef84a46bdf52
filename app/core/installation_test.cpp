// The installation concern driven in-process: templates whose bootstrap files a scripted
// template host serves, prepared into a temporary development home and run by the task
// engine for real.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <future>

#include "netcheck/netcheck.hpp"
#include "testing/files.hpp"
#include "testing/scripted_server.hpp"
#include "testing/test_app.hpp"

namespace morvek::app {
namespace {

using namespace std::chrono_literals;
using base::testing::eventually;
using base::testing::readFile;
using base::testing::ScriptedServer;
using base::testing::TempDir;
using testing::CapturedLog;
using ::testing::ElementsAre;
using testing::errorOf;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using testing::TestApp;
using Json = nlohmann::json;

// Leaves what the run's environment held in files, where a test can read it. printf '%s' adds no
// newline, so contents compare exactly. ${MORVEK_API_TOKEN-unset} gives "unset" only when the
// variable is missing; an empty one would give an empty file. depends_on fixes the order of the
// steps, and with it the order of the events.
constexpr const char* kEnvProbe = R"(version: "1"
env:
  TITLE:
    description: Title of the project
    default: Untitled
steps:
  - id: record
    name: Record the run's variables
    type: command
    run: |
      printf '%s' "$TITLE" > title.txt
      printf '%s' "$MORVEK_AUTH_SERVICE_URL" > auth-url.txt
      printf '%s' "${MORVEK_API_TOKEN-unset}" > api-token.txt
  - id: done
    name: Say so
    type: command
    run: echo recorded
    depends_on: [record]
)";
// "started" tells a test that the step is really running, and the long sleep leaves time to act on
// it. The second step depends on the first, so it can show what becomes of a step that never got
// its turn.
constexpr const char* kSlow = R"(version: "1"
steps:
  - id: wait
    name: Wait a long time
    type: command
    run: echo started; sleep 60
  - id: after
    name: After the wait
    type: command
    run: echo after
    depends_on: [wait]
)";
// The unusual exit code lets a test recognise it in the error text.
constexpr const char* kFailing = R"(version: "1"
steps:
  - id: fail
    name: Fail
    type: command
    run: exit 3
)";

// The catalogue's templates, each named after its slug, with the bootstrap file at
// /SLUG/bootstrap.yaml on `host`.
ManifestSource catalogueOn(const ScriptedServer& host) {
  // The slug "missing" has an address here but the fixture scripts no answer for it, so its
  // download fails with a 404.
  Json templates = Json::array();
  for (const std::string slug : {"env-probe", "slow", "failing", "missing", "unparsable"}) {
    templates.push_back({{"id", slug},
                         {"name", slug},
                         {"template_path", slug},
                         {"bootstrap_url", host.url("/" + slug + "/bootstrap.yaml")}});
  }
  // Without a bootstrap_url, to reach the refusal that comes before any download.
  templates.push_back({{"id", "no-bootstrap"}, {"name", "No Bootstrap"}, {"template_path", "n"}});
  return testing::manifestOf(templates);
}

// Gives each test an app with a temporary development home and one scripted server, which serves
// the bootstrap files and also stands for the platform.
class InstallationTest : public ::testing::Test {
 protected:
  explicit InstallationTest(AppOptions options = testing::testOptions())
      : test(catalogueOn(host), std::move(options)) {
    host.answer("GET", "/env-probe/bootstrap.yaml", {.body = kEnvProbe});
    host.answer("GET", "/slow/bootstrap.yaml", {.body = kSlow});
    host.answer("GET", "/failing/bootstrap.yaml", {.body = kFailing});
    // Served like the others, so the download succeeds and the failure comes from the unclosed
    // bracket when the text is parsed.
    host.answer("GET", "/unparsable/bootstrap.yaml",
                {.body = "version: \"1\"\nsteps:\n  - id: [unclosed\n"});
    EXPECT_TRUE(test.app->settings().SetAuthServiceURL(host.url()));
    EXPECT_TRUE(test.app->settings().SetDevHomeDir(home));
  }
  // Ends a run that a test left going, before the members it uses are destroyed. The closing test
  // has already called beforeClose by then, so a second call has to be harmless.
  void TearDown() override { test.app->beforeClose(); }

  Installation& installation() { return test.app->installation(); }

  Result<InstallPreview> prepare(const std::string& slug, const std::string& name) {
    return installation().PrepareInstallation(test.templateID(slug), name);
  }
  // Runs the prepared installation and returns its completion, the `nth` one.
  Json install(size_t nth, const TextMap& values = {}) {
    // EXPECT and not ASSERT, which cannot be used in a function that returns a value. After a
    // failed start the wait below has no new completion to find.
    EXPECT_TRUE(installation().StartInstallation(values));
    // `nth` counts from 1 over the whole life of the app, so the second run in a test asks for 2.
    return test.shell.awaitEvent("install:complete", nth);
  }

  // Whether a step printed the line (waits for it).
  bool awaitOutput(const std::string& line) {
    // Polls, because the events come from the run's own thread.
    return eventually(
        [&] {
          for (const auto& event : test.shell.payloadsOf("install:step-event")) {
            if (event["type"] == "stdout" && event["output"] == line) return true;
          }
          return false;
        },
        60s);
  }

  // The step events so far as "STEP STATUS".
  std::vector<std::string> statuses() {
    // Output events are passed over, so what a step prints does not disturb the expected sequence.
    std::vector<std::string> seen;
    for (const auto& event : test.shell.payloadsOf("install:step-event")) {
      if (event["type"] == "status") {
        seen.push_back(event["step_id"].get<std::string>() + " " +
                       event["status"].get<std::string>());
      }
    }
    return seen;
  }

  // Must stay above `test`: members are built in this order, and the app's catalogue is made from
  // this server's address.
  ScriptedServer host;  // the template host and the platform alike
  CapturedLog log;
  TempDir root;
  // The space in the name puts every path in these tests through quoting and escaping mistakes
  // that a plain name would hide.
  const std::string home = root / "dev home";
  TestApp test;
};

TEST_F(InstallationTest, APreparedInstallationRunsInItsNewFolderAndIsReportedOnce) {
  const std::string project = home + "/probe";
  EXPECT_EQ(installation().CheckProjectDir(" probe ").value().Exists, false);

  const auto preview = prepare("env-probe", "  probe ");
  ASSERT_TRUE(preview) << preview.error().message();
  // The spaces around "  probe " are gone from the folder's name.
  EXPECT_EQ(preview->ProjectDir, project);
  ASSERT_EQ(preview->EnvVars.size(), 1u);
  EXPECT_EQ(preview->EnvVars[0].Default, "Untitled");
  ASSERT_EQ(preview->Steps.size(), 2u);
  EXPECT_EQ(preview->Steps[1].ID, "done");
  const auto checked = installation().CheckProjectDir("probe").value();
  EXPECT_TRUE(checked.Exists);
  // Preparing creates the folder but puts no task file in it; the downloaded text is kept in
  // memory.
  EXPECT_FALSE(checked.HasTaskFile);

  const Json complete = install(1, {{"TITLE", "Given"}});
  ASSERT_EQ(complete["success"], true) << complete;
  // On success the key is absent, not null or empty.
  EXPECT_FALSE(complete.contains("error"));
  EXPECT_EQ(complete["steps"].size(), 2u);
  EXPECT_FALSE(complete["duration"].get<std::string>().empty());
  EXPECT_THAT(statuses(),
              ElementsAre("record running", "record success", "done running", "done success"));
  // The log is named before the first step, and the completion names it again.
  const auto logs = test.shell.payloadsOf("install:run-log");
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(complete["logFile"], logs[0]["logFile"]);
  EXPECT_THAT(readFile(logs[0]["logFile"].get<std::string>()), HasSubstr("recorded"));

  // The page's value won; the platform's address came from the App; signed out, no API token.
  EXPECT_EQ(readFile(project + "/title.txt"), "Given");
  EXPECT_EQ(readFile(project + "/auth-url.txt"), host.url());
  EXPECT_EQ(readFile(project + "/api-token.txt"), "unset");
  // Failing to get a token is logged and does not stop the run, which succeeded above.
  EXPECT_TRUE(log.mentions("failed to ensure API token for task env"));
  const auto recent = test.app->processes().GetRecentProjects().value();
  // The run put its folder among the recent projects, named after the folder.
  ASSERT_EQ(recent.size(), 1u);
  EXPECT_EQ(recent[0].Path, project);
  EXPECT_EQ(recent[0].Name, "probe");

  // The same preparation again, now signed in: the user's API token goes to the run.
  ASSERT_TRUE(test.db->SetSetting("auth_token", "tok_held"));
  ASSERT_TRUE(test.db->SetSetting("api_token", "mvk_held"));
  // No new prepare: the remembered file and folder serve a second run.
  EXPECT_EQ(install(2)["success"], true);
  EXPECT_EQ(readFile(project + "/api-token.txt"), "mvk_held");
  // This run was given no TITLE, so the file's default replaced the "Given" that the first run had
  // written.
  EXPECT_EQ(readFile(project + "/title.txt"), "Untitled");
  EXPECT_EQ(test.shell.count("install:complete"), 2u);
}

TEST_F(InstallationTest, OneRunAtATimeAndOnlyWhenPrepared) {
  EXPECT_EQ(errorOf(installation().StartInstallation({})),
            "no installation has been prepared \u2014 call PrepareInstallation first");
  EXPECT_EQ(errorOf(installation().CancelInstallation()), "no installation is currently running");

  ASSERT_TRUE(prepare("slow", "slow-one"));
  ASSERT_TRUE(installation().StartInstallation({}));
  // Without this wait the second start and the cancel could come before the step is running, and
  // the statuses below would not be certain.
  ASSERT_TRUE(awaitOutput("started"));
  EXPECT_EQ(errorOf(installation().StartInstallation({})),
            "an installation is already in progress");
  // A prepare during the run is for the next run.
  ASSERT_TRUE(prepare("env-probe", "probe"));

  ASSERT_TRUE(installation().CancelInstallation());
  const Json cancelled = test.shell.awaitEvent("install:complete", 1);
  EXPECT_EQ(cancelled["success"], false) << cancelled;
  // An interrupted step counts as failed, while the one waiting for it never started and counts as
  // skipped.
  EXPECT_EQ(cancelled["steps"][0]["status"], "failed");
  EXPECT_EQ(cancelled["steps"][1]["status"], "skipped");
  // The completion is sent once the run is over: the next start is not refused as busy.
  EXPECT_EQ(errorOf(installation().CancelInstallation()), "no installation is currently running");

  // Nothing is prepared here: this run takes what was prepared while the slow one was going.
  EXPECT_EQ(install(2)["success"], true);
  // The file is in "probe" and not in "slow-one", so the folder was replaced together with the
  // text.
  EXPECT_TRUE(std::filesystem::exists(home + "/probe/title.txt"));
  EXPECT_FALSE(std::filesystem::exists(home + "/slow-one/title.txt"));
}

TEST_F(InstallationTest, FailedPreparesLeaveNoProjectFolder) {
  // Also creates the development home itself, which the listing further down needs even though
  // every prepare fails.
  std::filesystem::create_directories(home + "/taken");
  const struct {
    std::string slug, name, error;
  } failures[] = {
      {"env-probe", "taken",
       "directory \"" + home + "/taken\" already exists \u2014 choose a different project name"},
      {"missing", "lost", "could not fetch bootstrap YAML: HTTP 404"},
      {"env-probe", "my app",
       "project name \"my app\" contains characters not allowed on macOS or Windows"},
      {"no-bootstrap", "site", "template \"No Bootstrap\" has no bootstrap URL configured"},
  };
  // Each row stops at a different check: the folder exists, the download fails, the name is not
  // allowed, the template has no bootstrap file.
  for (const auto& failure : failures) {
    EXPECT_EQ(errorOf(prepare(failure.slug, failure.name)), failure.error) << failure.slug;
  }
  // Only the start is compared, as the rest is the parser's own wording.
  EXPECT_THAT(errorOf(prepare("unparsable", "broken")),
              StartsWith("failed to parse bootstrap YAML: "));
  // An id that no template has. The message shows how context and cause are joined, with a colon
  // between them.
  EXPECT_EQ(errorOf(installation().PrepareInstallation(9999, "fine")),
            "template not found: template with id 9999 not found");
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(home)) {
    left.push_back(entry.path().filename().string());
  }
  // Just the folder made above: "lost", "broken" and the other refused names left nothing behind.
  EXPECT_THAT(left, ElementsAre("taken"));
  // The folder that was taken was not looked into: nothing was downloaded for it.
  EXPECT_TRUE(host.requestsTo("GET", "/env-probe/bootstrap.yaml").empty());
  // None of the failures was remembered as a preparation.
  EXPECT_EQ(errorOf(installation().StartInstallation({})),
            "no installation has been prepared \u2014 call PrepareInstallation first");
}

TEST_F(InstallationTest, OnlyFoldersInsideTheDevelopmentHomeAreRemoved) {
  const std::string full = home + "/full";
  const std::string empty = home + "/empty";
  std::filesystem::create_directories(full);
  std::filesystem::create_directories(empty);
  base::testing::writeFile(full + "/kept.txt", "kept");
  // The home itself, a folder beside it, and a path that begins with the home's text but leads out
  // through "..": comparing prefixes alone would let the last one pass.
  for (const std::string& outside : {home, root / "elsewhere", home + "/../x"}) {
    EXPECT_EQ(errorOf(installation().RemoveProjectDir(outside)),
              "refusing to remove directory outside development home")
        << outside;
  }
  // Succeeds although the folder stays, so only the file check below tells the two outcomes apart.
  ASSERT_TRUE(installation().RemoveEmptyProjectDir(full));
  EXPECT_TRUE(std::filesystem::exists(full + "/kept.txt"));  // not empty: kept
  ASSERT_TRUE(installation().RemoveEmptyProjectDir(empty));
  EXPECT_FALSE(std::filesystem::exists(empty));
  // Unlike the call above, this one takes the folder with its contents.
  ASSERT_TRUE(installation().RemoveProjectDir(full));
  EXPECT_FALSE(std::filesystem::exists(full));
}

TEST_F(InstallationTest, ClosingEndsARunningInstallationAndRefusesTheNext) {
  ASSERT_TRUE(prepare("slow", "closing"));
  ASSERT_TRUE(installation().StartInstallation({}));
  ASSERT_TRUE(awaitOutput("started"));
  test.app->beforeClose();  // returns once the run is over
  // Counted without waiting: the completion has to be sent before beforeClose returns.
  EXPECT_EQ(test.shell.count("install:complete"), 1u);
  EXPECT_EQ(test.shell.payloadsOf("install:complete")[0]["success"], false);
  EXPECT_EQ(errorOf(installation().CancelInstallation()), "no installation is currently running");
  // The preparation is still there, so it is the closing that refuses this start, not a lack of
  // something to run.
  EXPECT_EQ(errorOf(installation().StartInstallation({})), "the program is closing");
}

// A failed command's step error says whether the machine looked offline, as the App's
// connectivity check endpoints find it.
class ConnectivityTest : public ::testing::TestWithParam<bool> {};

TEST_P(ConnectivityTest, AFailedCommandIsPutDownToTheNetworkOnlyWhenNothingAnswers) {
  const bool online = GetParam();
  ScriptedServer host;
  host.answer("GET", "/failing/bootstrap.yaml", {.body = kFailing});
  TempDir root;
  const int port = online ? host.port() : 1;  // the host answers; nothing listens on port 1
  // Builds its own app, because the probe endpoint depends on the parameter and has to be given at
  // construction.
  TestApp test(catalogueOn(host), {.probeEndpoints = {{"127.0.0.1", port}}});
  ASSERT_TRUE(test.app->settings().SetDevHomeDir(root / "home"));
  ASSERT_TRUE(test.app->installation().PrepareInstallation(test.templateID("failing"), "failing"));
  ASSERT_TRUE(test.app->installation().StartInstallation({}));
  const Json complete = test.shell.awaitEvent("install:complete", 1);
  ASSERT_EQ(complete["steps"].size(), 1u) << complete;
  // The same exit code 3 both times. Offline, the network message replaces the command's error
  // entirely and is not added to it.
  EXPECT_EQ(complete["steps"][0]["error"],
            online ? "command exited with code 3" : std::string(tasks::netcheck::OfflineMessage));
}

// Bool() supplies false and true, so the test runs once offline and once online.
INSTANTIATE_TEST_SUITE_P(OnlineAndOffline, ConnectivityTest, ::testing::Bool());

}  // namespace
}  // namespace morvek::app
