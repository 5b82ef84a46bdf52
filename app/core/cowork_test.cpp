// The Cowork concern driven in-process: project folders prepared with their .env file, the
// templates' setup prompts from a scripted template host, and the deep link handed to the
// window.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "core/cowork_texts.hpp"
#include "testing/files.hpp"
#include "testing/scripted_server.hpp"
#include "testing/test_app.hpp"

namespace morvek::app {
namespace {

using base::testing::readFile;
using base::testing::ScriptedServer;
using base::testing::TempDir;
using base::testing::writeFile;
using testing::CapturedLog;
using testing::errorOf;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using testing::TestApp;
using Json = nlohmann::json;

constexpr const char* kPrompt = "Set up the probe in this folder.";

// The permission bits alone, without the file type. A file that cannot be examined gives 0, which
// fails the comparison with 0600.
unsigned permissions(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// Gives every test its own app with one template, "probe", whose prompt comes from the scripted
// host. Nothing is signed in, and the project folder is only named: a test that needs it creates
// it.
class CoworkTest : public ::testing::Test {
 protected:
  // Runs once the members exist, so the app can be given its settings here. Claude Desktop is
  // faked by an empty directory, which is enough because OpenCowork only checks that the path
  // exists. The host's address also becomes the platform's, which is why it turns up in the .env
  // files.
  CoworkTest() {
    std::filesystem::create_directories(claudeDesktop);
    host.answer("GET", "/probe/cowork-prompt.md", {.body = kPrompt});
    EXPECT_TRUE(test.app->settings().SetAuthServiceURL(host.url()));
    EXPECT_TRUE(test.app->settings().SetDevHomeDir(home));
  }

  // Static because it is called while the fixture's members are still being initialised.
  static AppOptions withClaudeDesktopAt(const std::string& path) {
    AppOptions options = testing::testOptions();
    options.claudeDesktopPath = path;
    return options;
  }

  Cowork& cowork() { return test.app->cowork(); }
  int64_t probeID() { return test.templateID("probe"); }

  // The order of these members matters: the initialiser of test reads host and claudeDesktop, and
  // the paths read root, so they must be declared before their users.
  ScriptedServer host;  // the template host and the platform alike
  CapturedLog log;
  TempDir root;
  // The blanks in this path and in the project's make sure that paths are not split or left
  // unescaped.
  const std::string home = root / "dev home";
  const std::string claudeDesktop = root / "Applications/Claude.app";
  const std::string project = root / "my app";
  TestApp test{testing::manifestOf(
                   Json::array({{{"id", "probe"},
                                 {"name", "Probe"},
                                 {"template_path", "probe"},
                                 {"cowork_prompt_url", host.url("/probe/cowork-prompt.md")}}})),
               withClaudeDesktopAt(claudeDesktop)};
};

TEST_F(CoworkTest, ANewProjectGetsItsEnvFileThePromptAndARecentEntry) {
  // The blanks around the name must not reach the folder's name.
  const auto prepared = cowork().PrepareCoworkInstallation(probeID(), " probe ");
  ASSERT_TRUE(prepared) << prepared.error().message();
  EXPECT_EQ(prepared->ProjectDir, home + "/probe");
  EXPECT_EQ(prepared->Prompt, kPrompt);
  EXPECT_EQ(prepared->Slug, "probe");
  // Signed out: the platform's address alone.
  EXPECT_EQ(readFile(home + "/probe/.env"), "MORVEK_AUTH_SERVICE_URL=" + host.url() + "\n");
  EXPECT_EQ(permissions(home + "/probe/.env"), 0600u);
  EXPECT_EQ(test.app->processes().GetRecentProjects().value().front().Name, "probe");

  // With both tokens stored, the held API token is written as it is; the host has no answer
  // scripted for a request for a new one.
  ASSERT_TRUE(test.db->SetSetting("auth_token", "tok_held"));
  ASSERT_TRUE(test.db->SetSetting("api_token", "mvk_held"));
  ASSERT_TRUE(cowork().PrepareCoworkInstallation(probeID(), "signed-in"));
  EXPECT_EQ(readFile(home + "/signed-in/.env"),
            "MORVEK_API_TOKEN=mvk_held\nMORVEK_AUTH_SERVICE_URL=" + host.url() + "\n");

  // A folder that exists already is refused and left as it was.
  std::filesystem::create_directories(home + "/taken");
  EXPECT_EQ(
      errorOf(cowork().PrepareCoworkInstallation(probeID(), "taken")),
      "directory \"" + home + "/taken\" already exists \u2014 choose a different project name");
  EXPECT_TRUE(std::filesystem::is_empty(home + "/taken"));
  // A failed template lookup must leave no folder behind.
  EXPECT_EQ(errorOf(cowork().PrepareCoworkInstallation(9999, "lost")),
            "template not found: template with id 9999 not found");
  EXPECT_FALSE(std::filesystem::exists(home + "/lost"));
}

TEST_F(CoworkTest, AnExistingFolderKeepsItsOwnEnvLines) {
  EXPECT_EQ(errorOf(cowork().PrepareCoworkExistingProject(probeID(), project)),
            "directory \"" + project + "\" does not exist");
  std::filesystem::create_directories(project);
  // The old token line goes and, being signed out, nothing replaces it. BAR=2 has no line end and
  // must gain one, or the address would be joined to it.
  writeFile(project + "/.env", "# mine\nFOO=1\nMORVEK_API_TOKEN=old-token\nBAR=2");
  ASSERT_TRUE(cowork().PrepareCoworkExistingProject(probeID(), project));
  EXPECT_EQ(readFile(project + "/.env"),
            "# mine\nFOO=1\nBAR=2\nMORVEK_AUTH_SERVICE_URL=" + host.url() + "\n");
  EXPECT_EQ(permissions(project + "/.env"), 0600u);
}

TEST_F(CoworkTest, APromptThatCannotBeHadIsEmptyAndWarnedAbout) {
  // Takes the place of the fixture's answer for the same path.
  host.answer("GET", "/probe/cowork-prompt.md", {.status = 500});
  std::filesystem::create_directories(project);
  const auto prepared = cowork().PrepareCoworkExistingProject(probeID(), project);
  ASSERT_TRUE(prepared);
  EXPECT_EQ(prepared->Prompt, "");
  EXPECT_EQ(log.linesWith("could not fetch cowork prompt: HTTP 500"), 1);
  EXPECT_EQ(cowork().fetchCoworkPromptSafe(""), "");  // no address: nothing to warn about
  // Still one, from the failed download: the call with an empty address added no warning.
  EXPECT_EQ(log.linesWith("failed to fetch cowork prompt"), 1);
}

TEST_F(CoworkTest, ThePromptTravelsInTheLinkOrInAFileBesideTheProject) {
  std::filesystem::create_directories(project);
  ASSERT_TRUE(cowork().OpenCowork(project, "Run it & test it", "probe"));
  const std::string folder = coworkLink(project);
  // The & must be escaped, or the link's reader would end the prompt there and take the rest for
  // another parameter.
  EXPECT_EQ(test.shell.openedURLs().back(), folder + "&q=Run+it+%26+test+it");
  EXPECT_TRUE(std::filesystem::is_empty(project));

  // The limit applies to the whole link, so 2000 letters plus the folder part are over it and the
  // prompt goes into a file.
  const std::string longPrompt(kMaxPromptLinkBytes, 'a');
  ASSERT_TRUE(cowork().OpenCowork(project, longPrompt, "probe"));
  EXPECT_EQ(readFile(project + "/" + promptFileName("probe")), longPrompt);
  EXPECT_THAT(test.shell.openedURLs().back(),
              StartsWith(folder + "&q=Read+" + promptFileName("probe")));
}

TEST_F(CoworkTest, WithoutClaudeDesktopNothingIsWrittenOrOpened) {
  std::filesystem::remove(claudeDesktop);
  std::filesystem::create_directories(project);
  // This prompt is long enough to need a file, so the empty folder below shows that the check for
  // Claude Desktop comes before any writing.
  EXPECT_EQ(errorOf(cowork().OpenCowork(project, std::string(3000, 'x'), "probe")),
            "Claude Desktop is not installed \u2014 install it from https://claude.ai/download");
  EXPECT_TRUE(test.shell.openedURLs().empty());
  EXPECT_TRUE(std::filesystem::is_empty(project));
}

// The program's own place for it, where this machine has none.
TEST(CoworkDefaultsTest, ClaudeDesktopIsLookedForWhereMacOSInstallsIt) {
  EXPECT_EQ(AppOptions{}.claudeDesktopPath, "/Applications/Claude.app");
  // Empty options keep the default path, so this looks at the machine's real Applications folder.
  TestApp test{testing::alphaManifest(), {}};
  TempDir project;
  EXPECT_THAT(errorOf(test.app->cowork().OpenCowork(project.path(), "", "alpha")),
              HasSubstr("Claude Desktop is not installed"));
}

}  // namespace
}  // namespace morvek::app
