// Handing projects to Cowork as the page does it: through the dev bridge, with the
// reference platform serving the templates' prompts and the deep link recorded by the
// bridge instead of opened.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <regex>

#include "core/cowork.hpp"
#include "manifest/manifest.hpp"
#include "shell/devserver/bridge_test_support.hpp"
#include "testing/files.hpp"
#include "testing/temp_dir.hpp"

namespace morvek::app {
namespace {

using base::testing::readFile;
using base::testing::writeFile;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::Json;

constexpr const char* kProbePrompt = "Set up the Cowork Probe project in this folder.";

unsigned permissions(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// The deep link to a folder. The temporary root has only letters, digits, "-" and "/", so
// only slashes and spaces need escaping as a path segment.
std::string folderLink(const std::string& dir) {
  return "claude://cowork/new?folder=" +
         std::regex_replace(std::regex_replace(dir, std::regex("/"), "%2F"), std::regex(" "),
                            "%20");
}

// The names of the files in `dir`, sorted.
std::vector<std::string> filesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& found : std::filesystem::directory_iterator(dir)) {
    names.push_back(found.path().filename().string());
  }
  std::ranges::sort(names);
  return names;
}

class CoworkThroughBridgeTest : public testing::DevBridgeTest {
 protected:
  void SetUp() override {
    DevBridgeTest::SetUp();
    // The App reads the manifest when it starts: the template is added before.
    auto added = platformSend("POST", "/__ref/templates",
                              {{"id", "cowork-probe"},
                               {"name", "Cowork Probe"},
                               {"bootstrap", "version: \"1\"\nsteps: []\n"}});
    ASSERT_TRUE(added && added->status == 200);
    std::filesystem::create_directories(claudeDesktop);
    startApp([url = platform.url() + "/templates.json"] { return fetchTemplateManifest(url); },
             {.claudeDesktopPath = claudeDesktop, .probeEndpoints = {{"127.0.0.1", 1}}});
    ASSERT_EQ(call("SetDevHomeDir", {home}), ok(nullptr));
  }

  std::string lastOpened() {
    const Json urls = opened();
    return urls.empty() ? "" : urls.back().get<std::string>();
  }

  base::testing::TempHome userHome;
  base::testing::TempDir root;
  const std::string claudeDesktop = root / "Claude.app";
  const std::string home = root / "dev home";
  const std::string project = root / "my app";
  const std::string folder = folderLink(project);
};

TEST_F(CoworkThroughBridgeTest, ANewProjectGetsItsEnvFileAndThePrompt) {
  // Signed out: no API token, so the .env file has the platform address alone.
  const Json prepared = call("PrepareCoworkInstallation", {templateID("cowork-probe"), " probe "});
  EXPECT_EQ(
      prepared,
      ok({{"projectDir", home + "/probe"}, {"prompt", kProbePrompt}, {"slug", "cowork-probe"}}));
  EXPECT_EQ(readFile(home + "/probe/.env"), "MORVEK_AUTH_SERVICE_URL=" + platform.url() + "\n");
  EXPECT_EQ(permissions(home + "/probe/.env"), 0600u);
  EXPECT_TRUE(logMentions("failed to ensure API token for task env"));
  EXPECT_EQ(call("GetRecentProjects")["result"][0]["path"], home + "/probe");
  EXPECT_EQ(call("GetRecentProjects")["result"][0]["name"], "probe");

  // A folder that exists already is refused, and nothing is written into it.
  std::filesystem::create_directories(home + "/taken");
  EXPECT_EQ(call("PrepareCoworkInstallation", {templateID("cowork-probe"), "taken"}),
            failed("directory \"" + home +
                   "/taken\" already exists \u2014 choose a different "
                   "project name"));
  EXPECT_TRUE(std::filesystem::is_empty(home + "/taken"));
  EXPECT_EQ(call("PrepareCoworkInstallation", {9999, "lost"}),
            failed("template not found: template with id 9999 not found"));
  EXPECT_FALSE(std::filesystem::exists(home + "/lost"));

  signIn();
  const std::string apiToken = setting("api_token");
  ASSERT_FALSE(apiToken.empty());
  ASSERT_EQ(call("PrepareCoworkInstallation", {templateID("cowork-probe"), "signed-in"})["ok"],
            true);
  EXPECT_EQ(readFile(home + "/signed-in/.env"),
            "MORVEK_API_TOKEN=" + apiToken + "\nMORVEK_AUTH_SERVICE_URL=" + platform.url() + "\n");
}

TEST_F(CoworkThroughBridgeTest, AnExistingFolderKeepsItsOtherEnvLines) {
  const std::string missing = root / "missing";
  EXPECT_EQ(call("PrepareCoworkExistingProject", {templateID("cowork-probe"), missing}),
            failed("directory \"" + missing + "\" does not exist"));
  writeFile(missing, "");
  EXPECT_EQ(call("PrepareCoworkExistingProject", {templateID("cowork-probe"), missing}),
            failed("directory \"" + missing + "\" does not exist"));

  std::filesystem::create_directories(project);
  writeFile(project + "/.env",
            "# mine\nFOO=1\nMORVEK_API_TOKEN=old-token\n  export MORVEK_AUTH_SERVICE_URL = "
            "http://old\nMORVEK_AUTH_SERVICE_URL_BACKUP=kept\nBAR=2");
  ::chmod((project + "/.env").c_str(), 0644);
  const Json prepared =
      call("PrepareCoworkExistingProject", {templateID("cowork-probe"), project + "/"});
  EXPECT_EQ(
      prepared,
      ok({{"projectDir", project + "/"}, {"prompt", kProbePrompt}, {"slug", "cowork-probe"}}));
  // Signed out: the old token is gone with the old address.
  EXPECT_EQ(readFile(project + "/.env"),
            "# mine\nFOO=1\nMORVEK_AUTH_SERVICE_URL_BACKUP=kept\n"
            "BAR=2\nMORVEK_AUTH_SERVICE_URL=" +
                platform.url() + "\n");
  EXPECT_EQ(permissions(project + "/.env"), 0600u);
  EXPECT_EQ(call("GetRecentProjects")["result"][0]["name"], "my app");
}

TEST_F(CoworkThroughBridgeTest, APromptThatCannotBeHadIsEmpty) {
  // The platform fails the download once: one warning, an empty prompt.
  auto planned = platformSend(
      "POST", "/__ref/fail",
      {{"method", "GET"}, {"path", "/templates/cowork-probe/cowork-prompt.md"}, {"status", 500}});
  ASSERT_TRUE(planned && planned->status == 200);
  std::filesystem::create_directories(project);
  EXPECT_EQ(call("PrepareCoworkExistingProject", {templateID("cowork-probe"), project}),
            ok({{"projectDir", project}, {"prompt", ""}, {"slug", "cowork-probe"}}));
  EXPECT_EQ(logLinesWith("failed to fetch cowork prompt"), 1);
  EXPECT_EQ(logLinesWith("could not fetch cowork prompt: HTTP 500"), 1);

  // A template without a prompt address: empty, and nothing to warn about.
  auto found = test->db->GetTemplateByID(templateID("cowork-probe"));
  ASSERT_TRUE(found);
  found->CoworkPromptURL.clear();
  ASSERT_TRUE(test->db->UpdateTemplate(*found));
  EXPECT_EQ(call("PrepareCoworkInstallation", {found->ID, "no-prompt"})["result"]["prompt"], "");
  EXPECT_EQ(logLinesWith("failed to fetch cowork prompt"), 1);
}

TEST_F(CoworkThroughBridgeTest, AShortPromptTravelsInTheLink) {
  std::filesystem::create_directories(project);
  ASSERT_EQ(call("OpenCowork", {project, "Set up the app: run it & test it", "cowork-probe"}),
            ok(nullptr));
  EXPECT_EQ(lastOpened(), folder + "&q=Set+up+the+app%3A+run+it+%26+test+it");
  ASSERT_EQ(call("OpenCowork", {project, "", "cowork-probe"}), ok(nullptr));
  EXPECT_EQ(lastOpened(), folder);
  EXPECT_TRUE(std::filesystem::is_empty(project));

  // At most 2000 bytes carry the prompt; one more and it goes into the prompt file.
  const std::size_t fits = 2000 - (folder + "&q=").size();
  ASSERT_EQ(call("OpenCowork", {project, std::string(fits, 'a'), "cowork-probe"}), ok(nullptr));
  EXPECT_EQ(lastOpened().size(), 2000u);
  EXPECT_TRUE(std::filesystem::is_empty(project));
  ASSERT_EQ(call("OpenCowork", {project, std::string(fits + 1, 'a'), "cowork-probe"}), ok(nullptr));
  EXPECT_EQ(readFile(project + "/morvek-setup-cowork-probe.md"), std::string(fits + 1, 'a'));
}

TEST_F(CoworkThroughBridgeTest, ALongPromptIsWrittenIntoTheProjectAndTheLinkPointsAtIt) {
  const Json prepared =
      call("PrepareCoworkInstallation", {templateID("fullstack-workspace"), "my-workspace"});
  ASSERT_EQ(prepared["ok"], true) << prepared;
  const std::string prompt = prepared["result"]["prompt"];
  ASSERT_GT(prompt.size(), 2000u);  // the sample's prompt is a long one
  const std::string dir = prepared["result"]["projectDir"];
  ASSERT_EQ(call("OpenCowork", {dir, prompt, prepared["result"]["slug"]}), ok(nullptr));

  const std::string file = dir + "/morvek-setup-fullstack-workspace.md";
  EXPECT_EQ(readFile(file), prompt);
  EXPECT_EQ(permissions(file), 0644u);
  EXPECT_EQ(lastOpened(),
            folderLink(dir) +
                "&q=Read+morvek-setup-fullstack-workspace.md+in+this+project+directory.+It+has+"
                "step-by-step+instructions+to+set+up+and+run+a+Morvek+template+project.+Follow+"
                "them+exactly+in+order+%E2%80%94+don%27t+skip+the+skill+install+step.");

  // A slug that is empty or could name a file elsewhere gives the plain name; an earlier
  // file of that name is replaced.
  std::filesystem::create_directories(project);
  for (const std::string slug : {"", "../x", "a/b", ".", ".."}) {
    SCOPED_TRACE(slug);
    const std::string longPrompt = "step " + slug + std::string(2000, '.');
    ASSERT_EQ(call("OpenCowork", {project, longPrompt, slug}), ok(nullptr));
    EXPECT_THAT(filesIn(project), ElementsAre("morvek-setup-prompt.md"));
    EXPECT_EQ(readFile(project + "/morvek-setup-prompt.md"), longPrompt);
    EXPECT_THAT(lastOpened(), HasSubstr("&q=Read+morvek-setup-prompt.md+in+this"));
  }

  // A prompt file that cannot be written: Cowork still opens on the folder, without it.
  const std::string gone = root / "gone";
  ASSERT_EQ(call("OpenCowork", {gone, std::string(3000, 'x'), "cowork-probe"}), ok(nullptr));
  EXPECT_EQ(lastOpened(), folderLink(gone));
  EXPECT_TRUE(logMentions("failed to write cowork prompt file"));
}

}  // namespace
}  // namespace morvek::app
