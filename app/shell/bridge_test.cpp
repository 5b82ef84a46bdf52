#include "shell/bridge.hpp"

#include <gtest/gtest.h>

#include <future>
#include <set>
#include <string>
#include <vector>

#include "testing/files.hpp"
#include "testing/scoped_env.hpp"
#include "testing/test_app.hpp"

namespace morvek::app {
namespace {

using Json = nlohmann::json;

class BridgeTest : public ::testing::Test {
 protected:
  Outcome call(const std::string& method, const std::string& args) {
    return bridge.call(method, Json::parse(args));
  }
  std::string rejection(const std::string& method, const std::string& args) {
    const auto outcome = call(method, args);
    EXPECT_FALSE(outcome.ok) << method << " " << args;
    return outcome.error;
  }

  testing::TestApp test;
  Bridge bridge{test.app};
};

TEST_F(BridgeTest, BindsEveryOperationOnce) {
  std::vector<std::string> names;
  for (const Operation& operation : test.app->operations().all()) names.push_back(operation.name);
  EXPECT_EQ(names.size(), 48u);
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
  EXPECT_EQ(rejection("startup", "[]"), "unknown operation startup");
}

TEST_F(BridgeTest, RejectsBadArgumentsBeforeRunning) {
  struct Case {
    std::string method, args, expected;
  };
  const Case cases[] = {
      {"GetTemplate", R"(["1"])", "GetTemplate: argument 1 must be an integer, got text"},
      {"GetTemplate", "[1.5]",
       "GetTemplate: argument 1 must be an integer, got a number with a fraction"},
      {"GetTemplate", "[9223372036854775808]",
       "GetTemplate: argument 1 must be an integer from -9223372036854775808 to "
       "9223372036854775807, got 9223372036854775808"},
      {"GetTemplate", "[-9223372036854775809]",
       "GetTemplate: argument 1 must be an integer from -9223372036854775808 to "
       "9223372036854775807, got -9.223372036854776e+18"},
      {"GetTemplate", "[1e21]",
       "GetTemplate: argument 1 must be an integer from -9223372036854775808 to "
       "9223372036854775807, got 1e+21"},
      {"GetTemplate", "[]", "GetTemplate takes 1 argument, got 0"},
      {"SetSetting", R"(["k"])", "SetSetting takes 2 arguments, got 1"},
      {"SetSetting", R"(["k", 5])", "SetSetting: argument 2 must be text, got an integer"},
      {"StartInstallation", R"([{"A": 1}])",
       "StartInstallation: argument 1 must be an object of texts, got an object"},
      {"GetSetting", R"({"key": "x"})", "GetSetting: the arguments must be a list"},
  };
  for (const Case& c : cases) EXPECT_EQ(rejection(c.method, c.args), c.expected);
  // No values map at all counts as an empty one: the operation itself answers.
  EXPECT_EQ(rejection("StartInstallation", "[null]"),
            "no installation has been prepared \u2014 call PrepareInstallation first");
  // Nothing ran: the rejected SetSetting stored nothing.
  EXPECT_EQ(rejection("GetSetting", R"(["k"])"), "setting 'k' not found");
}

TEST_F(BridgeTest, EncodesResultsAsJson) {
  EXPECT_EQ(call("SetSetting", R"(["install_mode", "cowork"])").result, nullptr);
  EXPECT_EQ(call("GetSetting", R"(["install_mode"])").result, "cowork");

  const auto templates = call("GetTemplates", "[]");
  ASSERT_TRUE(templates.ok) << templates.error;
  ASSERT_EQ(templates.result.size(), 1u);
  std::vector<std::string> keys;
  for (const auto& [key, value] : templates.result[0].items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "slug", "name", "iconSvg", "iconUrl",
                                            "description", "readmeMarkdown", "readmeUrl", "repoUrl",
                                            "bootstrapUrl", "coworkPromptUrl", "templatePath",
                                            "category", "createdAt", "updatedAt"}));
  const int64_t id = templates.result[0]["id"];
  EXPECT_EQ(call("GetTemplate", "[" + std::to_string(id) + "]").result["name"], "Alpha");
  EXPECT_EQ(rejection("GetTemplate", "[999]"), "template with id 999 not found");
  EXPECT_EQ(call("GetTemplateIcon", "[999]").result, "");
}

TEST_F(BridgeTest, DevelopmentHomeDirectory) {
  const std::string tricky = "/Users/dev/my \"projects\" 'here' \u00e9t\u00e9";
  ASSERT_TRUE(call("SetDevHomeDir", Json::array({tricky}).dump()).ok);
  EXPECT_EQ(call("GetDevHomeDir", "[]").result, tricky);
  const std::string stored = Json{{"value", tricky}}.dump();
  EXPECT_EQ(test.db->GetSetting("dev_home_dir").value(), stored);

  struct Case {
    std::string stored, expected;
  };
  const Case cases[] = {
      {"/plain/path", "/plain/path"},
      {R"({"other": "x"})", R"({"other": "x"})"},
      {R"({"value": 5})", R"({"value": 5})"},
      {R"({"value": ""})", ""},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(test.db->SetSetting("dev_home_dir", c.stored));
    EXPECT_EQ(call("GetDevHomeDir", "[]").result, c.expected) << c.stored;
  }
}

TEST_F(BridgeTest, FolderChooserAnswersWithAPathOrEmptyText) {
  {
    std::lock_guard guard(test.shell.mutex);
    test.shell.answers = {std::string("/chosen/dir"), std::nullopt};
  }
  EXPECT_EQ(call("BrowseForDirectory", "[]").result, "/chosen/dir");
  EXPECT_EQ(call("BrowseForDirectory", "[]").result, "");
  std::lock_guard guard(test.shell.mutex);
  EXPECT_EQ(test.shell.titles, (std::vector<std::string>{"Select Development Home Directory",
                                                         "Select Development Home Directory"}));
}

TEST_F(BridgeTest, PlatformAddress) {
  EXPECT_EQ(call("GetAuthServiceURL", "[]").result, "https://platform.invalid");
  EXPECT_EQ(rejection("SetAuthServiceURL", R"([""])"), "URL cannot be empty");
  EXPECT_EQ(call("GetAuthServiceURL", "[]").result, "https://platform.invalid");
  ASSERT_TRUE(call("SetAuthServiceURL", R"(["http://127.0.0.1:9/base"])").ok);
  EXPECT_EQ(call("GetAuthServiceURL", "[]").result, "http://127.0.0.1:9/base");
  EXPECT_EQ(test.db->GetSetting("auth_service_url").value(), "http://127.0.0.1:9/base");
}

TEST_F(BridgeTest, DebugEnvReportsWhereToolsAre) {
  base::testing::TempDir bin;
  base::testing::writeScript(bin, "git", "#!/bin/sh\n");
  base::testing::ScopedEnv path("PATH", bin.path().string());
  const auto report = call("DebugEnv", "[]").result;
  EXPECT_EQ(report["PATH"], bin.path().string());
  EXPECT_EQ(report["git_path"], bin / "git");
  EXPECT_EQ(report["docker_path"], "NOT FOUND");
  EXPECT_EQ(report["brew_path"], "NOT FOUND: exec: \"brew\": executable file not found in $PATH");
  std::vector<std::string> keys;
  for (const auto& [key, value] : report.items()) keys.push_back(key);
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys, (std::vector<std::string>{"PATH", "brew_path", "docker_path", "git_path",
                                            "go_path", "node_path"}));
}

// The window opens while start-up still builds the App: a call that comes first waits for it
// and is then answered by it, instead of reaching an App that is not there.
TEST(BridgeBeforeTheApp, ACallWaitsUntilTheAppIsBuilt) {
  testing::TestApp test;
  std::promise<std::shared_ptr<App>> built;
  const Bridge bridge(built.get_future().share());
  auto answered = std::async(std::launch::async, [&] {
    return bridge.call("GetSetting", Json::parse(R"(["install_mode"])"));
  });
  EXPECT_EQ(answered.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  ASSERT_TRUE(test.app->settings().SetSetting("install_mode", "cowork").has_value());
  built.set_value(test.app);
  ASSERT_EQ(answered.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  const Outcome outcome = answered.get();
  EXPECT_TRUE(outcome.ok) << outcome.error;
  EXPECT_EQ(outcome.result, "cowork");
}

}  // namespace
}  // namespace morvek::app
