// Installing templates as the page does it: through the dev bridge, with the reference
// platform serving the manifest and the bootstrap files, and the task engine running them
// for real in a temporary development home.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <regex>

#include "manifest/manifest.hpp"
#include "shell/devserver/bridge_test_support.hpp"
#include "testing/files.hpp"
#include "testing/processes.hpp"
#include "testing/temp_dir.hpp"

namespace morvek::app {
namespace {

using namespace std::chrono_literals;
using base::testing::eventually;
using base::testing::processAlive;
using base::testing::readFile;
using ::testing::HasSubstr;
using testing::Json;
using ::testing::StartsWith;

// The bootstrap files of the templates the tests add to the platform.
constexpr const char* kEnvProbe = R"(version: "1"
steps:
  - id: record
    name: Record the run's variables
    type: command
    run: |
      printf '%s' "$MORVEK_AUTH_SERVICE_URL" > auth-url.txt
      printf '%s' "${MORVEK_API_TOKEN-unset}" > api-token.txt
)";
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
// Asked to stop, it holds on until it is killed.
constexpr const char* kStubborn = R"(version: "1"
steps:
  - id: hold
    name: Hold on when asked to stop
    type: command
    run: |
      trap 'echo asked to stop' TERM
      echo started
      while :; do sleep 1; done
)";
// TITLE is required and has no default, so a start without a value for it can't be carried out,
// while a start that supplies one runs the single step.
constexpr const char* kNeedsValues = R"(version: "1"
env:
  TITLE:
    description: Title of the project
    required: true
steps:
  - id: show
    name: Show the title
    type: command
    run: echo "$TITLE"
)";
// The bracket opens a YAML list that never closes, so the download succeeds and only the parser
// fails. This keeps parse errors apart from the HTTP error of the "missing" template.
constexpr const char* kUnparsable = "version: \"1\"\nsteps:\n  - id: [unclosed\n";
// Uses lstat, so a symbolic link counts as existing even when its target is gone. Any lstat error
// reads as absent.
bool exists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

// Each test gets its own platform templates, App and development home. A test prepares a run,
// starts it, then waits for "install:complete", since StartInstallation answers before the run has
// ended.
class InstallationThroughBridgeTest : public testing::DevBridgeTest {
 protected:
  // The order matters: templates first, then the App that fetches them, then the development home,
  // which is set through the running App's bridge. A fatal failure here keeps the test body from
  // running.
  void SetUp() override {
    DevBridgeTest::SetUp();
    // The App reads the manifest when it starts: the templates are added before.
    const std::vector<Json> added = {
        {{"id", "env-probe"}, {"name", "Env Probe"}, {"bootstrap", kEnvProbe}},
        {{"id", "slow"}, {"name", "Slow"}, {"bootstrap", kSlow}},
        {{"id", "stubborn"}, {"name", "Stubborn"}, {"bootstrap", kStubborn}},
        {{"id", "needs-values"}, {"name", "Needs Values"}, {"bootstrap", kNeedsValues}},
        {{"id", "unparsable"}, {"name", "Unparsable"}, {"bootstrap", kUnparsable}},
        {{"id", "missing"}, {"name", "Missing"}, {"bootstrap_status", 404}},
    };
    for (const Json& body : added) {
      auto answer = platformSend("POST", "/__ref/templates", body);
      ASSERT_TRUE(answer && answer->status == 200) << body;
    }
    // The address is built now and captured by value, so the callback doesn't depend on a local of
    // SetUp when the App runs it.
    startApp([url = platform.url() + "/templates.json"] { return fetchTemplateManifest(url); });
    const Json templates = call("GetTemplates");
    // Eleven is the six templates added above plus five the platform serves already, "static-site"
    // among them. A template added above changes this number.
    ASSERT_EQ(templates["result"].size(), 11u) << templates << "\n" << logText();
    ASSERT_EQ(call("SetDevHomeDir", {home}), ok(nullptr));
  }

  // Turns the slug into the id the bridge expects and returns the whole answer, failed or not, so
  // callers can check either. After a success the App holds the prepared run that
  // StartInstallation uses.
  Json prepare(const std::string& slug, const std::string& name) {
    return call("PrepareInstallation", {templateID(slug), name});
  }

  base::testing::TempDir root;
  // Members are initialised in the order they are declared, so root must stay above home. The
  // space in the name puts every project path through quoting, and the folder itself isn't made
  // here.
  const std::string home = root / "dev home";
};

// Follows one project from name check to running server, then installs a second to see the first
// server stopped. The second half needs the process id saved in the first.
TEST_F(InstallationThroughBridgeTest, TheStaticSiteInstallsServesItselfAndIsStoppedByTheNext) {
  const std::string project = home + "/site-one";
  // The blanks around the name are trimmed: "  site-one " becomes "site-one" under the development
  // home. Nothing is there before the prepare.
  EXPECT_EQ(call("CheckProjectDir", {"  site-one "}),
            ok({{"exists", false}, {"path", project}, {"hasTaskFile", false}}));

  // The same untrimmed name is passed, so this also shows that checking and preparing arrive at
  // the same folder.
  const Json preview = prepare("static-site", "  site-one ");
  ASSERT_EQ(preview["ok"], true) << preview;
  EXPECT_EQ(preview["result"]["projectDir"], project);
  // JSON arrays compare in order, so this fixes the order of the variables as well as their
  // content.
  EXPECT_EQ(preview["result"]["envVars"], Json::parse(R"([
              {"name": "SITE_TAGLINE", "description": "One line under the heading",
               "default": "Built from a Morvek template", "required": false},
              {"name": "SITE_TITLE",
               "description": "Title shown in the browser tab and the page heading",
               "default": "My Static Site", "required": false}])"));
  std::vector<std::string> stepIDs;
  for (const Json& step : preview["result"]["steps"]) stepIDs.push_back(step["id"]);
  EXPECT_THAT(stepIDs, ::testing::ElementsAre("tools", "env", "scaffold", "serve", "check"));
  // Preparing has made the folder but put no task file in it.
  EXPECT_EQ(call("CheckProjectDir", {"site-one"}),
            ok({{"exists", true}, {"path", project}, {"hasTaskFile", false}}));

  // Json::array is needed for the single argument: a plain braced list of name and value pairs
  // would itself become the object, not a list holding it. SITE_TAGLINE is left to its default.
  ASSERT_EQ(call("StartInstallation", Json::array({{{"SITE_TITLE", "Bridge Site"}}})), ok(nullptr));
  const Json complete = awaitEvent("install:complete", 1);
  ASSERT_EQ(complete["success"], true) << complete;
  EXPECT_FALSE(complete.contains("error"));
  ASSERT_EQ(complete["steps"].size(), 5u);
  for (const Json& step : complete["steps"]) EXPECT_EQ(step["status"], "success") << step;
  // Accepts whole milliseconds such as "850ms", or seconds with up to three decimals and optional
  // hours and minutes, such as "2.5s" or "1m3.25s".
  EXPECT_TRUE(std::regex_match(complete["duration"].get<std::string>(),
                               std::regex(R"((\d+ms|(\d+h)?(\d+m)?\d+(\.\d{1,3})?s))")))
      << complete["duration"];

  auto recent = test->db->GetRecentProjects(10);
  ASSERT_TRUE(recent);
  ASSERT_EQ(recent->size(), 1u);
  EXPECT_EQ(recent->front().Path, project);
  EXPECT_EQ(recent->front().Name, "site-one");

  // The site's server runs on, tracked, and serves the page. It logs the request after the
  // run, and the page still hears of it: a server's late address or its crash shows there.
  const auto tracked = test->app->executor()->TrackedProcesses();
  ASSERT_EQ(tracked.size(), 1u);
  EXPECT_EQ(tracked[0].ProjectDir, project);
  EXPECT_EQ(tracked[0].StepName, "Start the web server");
  // Kept for the end of the test, when the executor no longer tracks this process.
  const pid_t firstServer = tracked[0].PID;
  // The query string makes this request's log line unique, so it can't be mistaken for one the
  // "check" step caused during the run.
  auto page =
      testing::clientFor("http://127.0.0.1:" + tracked[0].Port).Get("/index.html?after-the-run");
  ASSERT_TRUE(page);
  EXPECT_THAT(page->body, HasSubstr("<title>Bridge Site</title>"));
  EXPECT_TRUE(eventually([&] { return events->has("GET /index.html?after-the-run"); }, 30s))
      << "the server's log line after the run did not reach the page";

  // The server answered on its port: the page was told once, with the address to open, and
  // the process list carries the address too.
  const int port = std::stoi(tracked[0].Port);
  const std::string url = "http://localhost:" + tracked[0].Port + "/";
  const Json ready = awaitEvent("install:server-ready", 1);
  EXPECT_EQ(ready, Json({{"step_id", "serve"}, {"port", port}, {"url", url}}));
  const Json listed = call("GetTrackedProcesses");
  ASSERT_EQ(listed["result"].size(), 1u) << listed;
  EXPECT_EQ(listed["result"][0]["url"], url);
  // The page opens that address in the browser; no other.
  EXPECT_EQ(call("OpenServerURL", {url}), ok(nullptr));
  EXPECT_EQ(opened().back(), url);
  // A foreign host, the right host with another port, and an empty address: only an exact match
  // with a listed server is opened.
  for (const std::string other : {"http://example.com/", "http://localhost:1/", ""}) {
    EXPECT_EQ(call("OpenServerURL", {other}),
              failed("not the address of a running server: \"" + other + "\""));
  }

  // Every step's events came before the completion, each step running then succeeding;
  // after it only the server's own lines.
  awaitEventsSoFar();
  // One pass over the events in order of arrival. The completed flag splits them into those of the
  // run and those after it, and statuses gathers "step status" pairs from both parts.
  std::vector<std::string> statuses;
  bool sawTitle = false;
  bool completed = false;
  for (const auto& event : events->events()) {
    if (event.name == "install:complete") completed = true;
    if (event.name != "install:step-event") continue;
    if (completed) {
      EXPECT_EQ(event.data["step_id"], "serve") << event.data;
      EXPECT_NE(event.data["type"], "status") << event.data;
    }
    if (event.data["type"] == "status") {
      statuses.push_back(event.data["step_id"].get<std::string>() + " " +
                         event.data["status"].get<std::string>());
    }
    // The supplied title has gone the whole way: from the start call into the scaffolded page,
    // through the server, and back as output of the "check" step.
    if (event.data["type"] == "stdout" && event.data["step_id"] == "check" &&
        event.data["output"] == "<h1>Bridge Site</h1>") {
      sawTitle = true;
    }
  }
  EXPECT_THAT(statuses,
              ::testing::ElementsAre("tools running", "tools success", "env running", "env success",
                                     "scaffold running", "scaffold success", "serve running",
                                     "serve success", "check running", "check success"));
  EXPECT_TRUE(sawTitle);
  // awaitEvent has already seen the first of each, so the counts are what rules out a repeat. An
  // installation must not send events under the "openwith:" name either.
  EXPECT_EQ(events->count("install:complete"), 1);
  EXPECT_EQ(events->count("install:server-ready"), 1);
  EXPECT_EQ(events->count("openwith:server-ready"), 0);

  // The next installation stops it before its first step.
  ASSERT_EQ(prepare("static-site", "site-two")["ok"], true);
  // An empty object is enough here because both variables have defaults.
  ASSERT_EQ(call("StartInstallation", Json::array({Json::object()})), ok(nullptr));
  EXPECT_EQ(awaitEvent("install:complete", 2)["success"], true);
  // Polled, because the process may still be visible for a moment after it was told to stop.
  EXPECT_TRUE(eventually([&] { return !processAlive(firstServer); }, 30s));
  const auto nowTracked = test->app->executor()->TrackedProcesses();
  // A single entry shows that the first server was dropped from the list, not merely joined by the
  // second.
  ASSERT_EQ(nowTracked.size(), 1u);
  EXPECT_EQ(nowTracked[0].ProjectDir, home + "/site-two");
}

// The missing value is found only when the run begins, so the start call itself succeeds and the
// failure arrives in the completion event.
TEST_F(InstallationThroughBridgeTest, ARunThatCannotBeCarriedOutIsReportedAsSuch) {
  // A variable without a default has no "default" key at all, rather than an empty one.
  ASSERT_EQ(prepare("needs-values", "untitled")["result"]["envVars"],
            Json::parse(R"([{"name": "TITLE", "description": "Title of the project",
                             "required": true}])"));
  ASSERT_EQ(call("StartInstallation", Json::array({Json::object()})), ok(nullptr));
  const Json complete = awaitEvent("install:complete", 1);
  EXPECT_EQ(complete["success"], false);
  EXPECT_THAT(complete.value("error", ""),
              HasSubstr("required environment variable not set: TITLE"));
  // No step was reached, so steps is null and not an empty list, and the duration is empty text.
  // The page has to cope with both.
  EXPECT_TRUE(complete["steps"].is_null());
  EXPECT_EQ(complete["duration"], "");
  auto recent = test->db->GetRecentProjects(10);
  ASSERT_TRUE(recent);
  // A run that failed this way does not enter the recent projects.
  EXPECT_TRUE(recent->empty());

  // The same prepared run again, now with the value.
  ASSERT_EQ(call("StartInstallation", Json::array({{{"TITLE", "Titled"}}})), ok(nullptr));
  EXPECT_EQ(awaitEvent("install:complete", 2)["success"], true);
}

// Three runs of one preparation, differing only in the values given and the sign-in state. Each
// run overwrites the files of the one before, so they must be read before the next start.
TEST_F(InstallationThroughBridgeTest, TheRunGetsThePlatformAddressAndTheApiToken) {
  ASSERT_EQ(prepare("env-probe", "probe")["ok"], true);
  const std::string project = home + "/probe";

  // Signed out: no API token, which does not stop the run. No values map is an empty one.
  ASSERT_EQ(call("StartInstallation", Json::array({nullptr})), ok(nullptr));
  ASSERT_EQ(awaitEvent("install:complete", 1)["success"], true);
  EXPECT_EQ(readFile(project + "/auth-url.txt"), platform.url());
  // The script's ${MORVEK_API_TOKEN-unset} falls back only when the variable is absent, not when
  // it is empty. So this shows that signed-out runs don't get the variable at all.
  EXPECT_EQ(readFile(project + "/api-token.txt"), "unset");
  EXPECT_TRUE(logMentions("failed to ensure API token for task env"));

  // A value the page supplies wins over the built-in one.
  ASSERT_EQ(call("StartInstallation",
                 Json::array({{{"MORVEK_AUTH_SERVICE_URL", "http://platform.example.test"}}})),
            ok(nullptr));
  ASSERT_EQ(awaitEvent("install:complete", 2)["success"], true);
  EXPECT_EQ(readFile(project + "/auth-url.txt"), "http://platform.example.test");

  // Signing in between runs is enough; neither the App nor the preparation has to be renewed.
  signIn();
  ASSERT_EQ(call("StartInstallation", Json::array({Json::object()})), ok(nullptr));
  ASSERT_EQ(awaitEvent("install:complete", 3)["success"], true);
  const std::string apiToken = setting("api_token");
  // Without this check an empty token and an empty file would compare equal below.
  ASSERT_FALSE(apiToken.empty());
  EXPECT_EQ(readFile(project + "/api-token.txt"), apiToken);
  // The address is the platform's again: the value supplied for the second run applied to that run
  // alone.
  EXPECT_EQ(readFile(project + "/auth-url.txt"), platform.url());
}

// Each refusal is followed by a look at the disk or the platform's requests, since the message
// alone wouldn't show how far the prepare had gone.
TEST_F(InstallationThroughBridgeTest, FailedPreparesCreateNoProjectFolder) {
  // A folder that exists already: nothing is downloaded.
  std::filesystem::create_directories(home + "/taken");
  EXPECT_EQ(prepare("static-site", "taken"),
            failed("directory \"" + home +
                   "/taken\" already exists \u2014 choose a different "
                   "project name"));
  // Shows the order of the checks: the existing folder is found before any request for the
  // bootstrap file.
  EXPECT_FALSE(platformSaw("GET", "/templates/static-site/bootstrap.yaml"));
  // The page may then delete it; nothing outside the development home goes that way.
  EXPECT_EQ(call("RemoveProjectDir", {home}),
            failed("refusing to remove directory outside development home"));
  EXPECT_EQ(call("RemoveProjectDir", {home + "/taken"}), ok(nullptr));
  EXPECT_FALSE(exists(home + "/taken"));

  EXPECT_EQ(prepare("missing", "lost"), failed("could not fetch bootstrap YAML: HTTP 404"));
  EXPECT_FALSE(exists(home + "/lost"));
  const Json unparsable = prepare("unparsable", "broken");
  EXPECT_THAT(unparsable.value("error", ""), StartsWith("failed to parse bootstrap YAML: "));
  EXPECT_FALSE(exists(home + "/broken"));
  // Only blanks around a name are trimmed; one inside it is refused.
  EXPECT_EQ(prepare("static-site", "my app"),
            failed("project name \"my app\" contains characters not allowed on macOS or Windows"));
  EXPECT_EQ(call("PrepareInstallation", {9999, "fine"}),
            failed("template not found: template with id 9999 not found"));
  // None of the failed prepares above left behind a run that could be started.
  EXPECT_EQ(call("StartInstallation", Json::array({Json::object()})),
            failed("no installation has been prepared \u2014 call PrepareInstallation first"));

  // A template without a bootstrap address fails before the development home is made.
  const std::string newHome = root / "new home";
  // A home that doesn't exist yet, so that the steps which create it can be told apart from those
  // which don't.
  ASSERT_EQ(call("SetDevHomeDir", {newHome}), ok(nullptr));
  auto found = test->db->GetTemplateByID(templateID("static-site"));
  ASSERT_TRUE(found);
  found->BootstrapURL.clear();
  // The change goes into the App's own database, and the next prepare sees it without a restart.
  ASSERT_TRUE(test->db->UpdateTemplate(*found));
  EXPECT_EQ(prepare("static-site", "site"),
            failed("template \"Static Site\" has no bootstrap URL configured"));
  EXPECT_FALSE(exists(newHome));
  // A failed download leaves the development home made, and nothing in it.
  EXPECT_EQ(prepare("missing", "lost"), failed("could not fetch bootstrap YAML: HTTP 404"));
  // is_empty throws when the path doesn't exist, so this line checks both that the home was made
  // and that it is empty.
  EXPECT_TRUE(std::filesystem::is_empty(newHome));
  ASSERT_EQ(prepare("env-probe", "made")["ok"], true);
  EXPECT_TRUE(std::filesystem::is_directory(newHome + "/made"));
}

// Unlike a new project, an existing one is given by full path and must already be a directory.
// What it holds has to survive the run.
TEST_F(InstallationThroughBridgeTest, AnExistingFolderIsTakenAsItIsNamed) {
  const std::string elsewhere = root / "elsewhere";
  EXPECT_EQ(call("PrepareExistingProject", {templateID("env-probe"), elsewhere}),
            failed("directory \"" + elsewhere + "\" does not exist"));
  // A plain file at the path gets the same answer as no path at all.
  base::testing::writeFile(elsewhere, "");
  EXPECT_EQ(call("PrepareExistingProject", {templateID("env-probe"), elsewhere}),
            failed("directory \"" + elsewhere + "\" does not exist"));
  // The file must go first, or create_directories couldn't make a folder of the same name.
  std::filesystem::remove(elsewhere);
  std::filesystem::create_directories(elsewhere + "/existing");
  base::testing::writeFile(elsewhere + "/existing/morvek-task.yaml", "kept");

  const Json preview =
      call("PrepareExistingProject", {templateID("env-probe"), elsewhere + "/./existing/"});
  ASSERT_EQ(preview["ok"], true) << preview;
  // The path comes back exactly as given, with its "/./" and trailing slash.
  EXPECT_EQ(preview["result"]["projectDir"], elsewhere + "/./existing/");
  EXPECT_TRUE(preview["result"]["envVars"].is_null());
  // This failed prepare comes after a good one on purpose: the start below still runs "env-probe",
  // so a failure doesn't replace what was prepared.
  EXPECT_EQ(call("PrepareExistingProject", {templateID("missing"), elsewhere + "/existing"}),
            failed("could not fetch bootstrap YAML: HTTP 404"));

  ASSERT_EQ(call("StartInstallation", Json::array({Json::object()})), ok(nullptr));
  ASSERT_EQ(awaitEvent("install:complete", 1)["success"], true);
  EXPECT_EQ(readFile(elsewhere + "/existing/auth-url.txt"), platform.url());
  EXPECT_EQ(readFile(elsewhere + "/existing/morvek-task.yaml"), "kept");
  auto recent = test->db->GetRecentProjects(10);
  ASSERT_TRUE(recent);
  ASSERT_EQ(recent->size(), 1u);
  // The name is the last folder of the path, even though the prepared path ended in a slash.
  EXPECT_EQ(recent->front().Name, "existing");
}

TEST_F(InstallationThroughBridgeTest, NothingStartsOnceTheProgramIsClosing) {
  ASSERT_EQ(prepare("stubborn", "stubborn")["ok"], true);
  ASSERT_EQ(call("StartInstallation", Json::array({Json::object()})), ok(nullptr));
  // The script sets its trap before it prints "started". Closing any earlier could end the shell
  // at once, leaving no time in which to try the refused calls.
  ASSERT_TRUE(eventually([&] { return events->has(R"("output":"started")"); }, 60s));

  // Closing cancels the run, which holds on until it is killed. A start from the page
  // meanwhile is refused: it would not be cancelled, and the closing window would wait for
  // it to end.
  auto closing = std::async(std::launch::async, [this] { test->app->beforeClose(); });
  // The trap's output proves that cancelling has begun while the run is still alive, which is the
  // interval the next two calls must fall in.
  ASSERT_TRUE(eventually([&] { return events->has(R"("output":"asked to stop")"); }, 60s));
  EXPECT_EQ(call("RunCodeTool", {"vscode", home}), failed("the program is closing"));
  EXPECT_EQ(call("StartInstallation", Json::array({Json::object()})),
            failed("the program is closing"));
  // Waits for beforeClose to return, and would rethrow an exception from it.
  closing.get();
  EXPECT_EQ(awaitEvent("install:complete", 1)["success"], false);
  awaitEventsSoFar();
  // The refused tool run reported nothing, not even a failed completion.
  EXPECT_EQ(events->count("openwith:complete"), 0);
}

}  // namespace
}  // namespace morvek::app
