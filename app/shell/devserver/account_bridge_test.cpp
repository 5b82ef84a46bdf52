// The account operations as the page reaches them: through the dev bridge, against the
// reference platform running as its own program.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "shell/devserver/bridge_test_support.hpp"

namespace morvek::app {
namespace {

using namespace std::chrono_literals;
using base::testing::eventually;
using ::testing::HasSubstr;
using testing::Json;
using ::testing::Not;
using ::testing::StartsWith;

class AccountThroughBridgeTest : public testing::DevBridgeTest {
 protected:
  void SetUp() override {
    DevBridgeTest::SetUp();
    startApp();
  }

  // Deletes every API token of the user.
  void deleteAllApiTokens() {
    const Json tokens = call("GetAPITokens")["result"];
    for (const Json& token : tokens)
      ASSERT_EQ(call("DeleteAPIToken", Json::array({token["id"]})), ok(nullptr));
  }
};

TEST_F(AccountThroughBridgeTest, SignedOutAnswers) {
  EXPECT_EQ(call("GetAuthStatus"), ok({{"isAuthenticated", false}}));
  EXPECT_EQ(call("GetThemePreference"), ok("system"));
  EXPECT_EQ(call("SetThemePreference", {"dark"}), ok(nullptr));
  EXPECT_EQ(call("SetThemePreference", {"Dark"}), failed("invalid theme: Dark"));
  for (const auto& [method, args] : std::vector<std::pair<std::string, Json>>{
           {"GetAPITokens", Json::array()},
           {"GetPortalContext", Json::array()},
           {"EnsureAPIToken", Json::array()},
           {"CreateNewAPIToken", {30}},
           {"DeleteAPIToken", {"tok_1"}},
           {"SwitchOrg", {"org_1"}},
       }) {
    EXPECT_EQ(call(method, args), failed("not authenticated")) << method;
  }
  EXPECT_EQ(call("SendFeedback", {"hello"}),
            failed("not authenticated \u2014 please log in first"));
  EXPECT_EQ(call("StartOAuthFlow", {"Google"}), failed("unsupported provider: Google"));
  EXPECT_EQ(opened(), Json::array());
  // Signed out, nothing reaches the platform.
  EXPECT_EQ(platformJson("/__ref/requests"), Json::array());

  EXPECT_EQ(call("Logout"), ok(nullptr));  // announced even so
  EXPECT_TRUE(eventually([&] { return events->count("auth:changed") == 1; }, 30s));
}

TEST_F(AccountThroughBridgeTest, BrowserSignInStoresTheSignInAndAnnouncesIt) {
  auto login = callInBackground("LoginWithGoogle");
  const std::string loginPage = openedLoginPage();
  EXPECT_THAT(loginPage, StartsWith(platform.url() +
                                    "/auth/google/login?return_to=%2Fauth%2Fhandoff%3Fredirect_uri"
                                    "%3Dhttp%253A%252F%252F127.0.0.1%253A"));
  std::vector<std::string> visited;
  auto page = browse(loginPage, &visited);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_THAT(page->body, HasSubstr("Signed in successfully!"));
  ASSERT_EQ(visited.size(), 3u);  // login, hand-off, callback
  EXPECT_THAT(visited[2], HasSubstr("/callback?token="));
  const std::string signInToken = visited[2].substr(visited[2].find("token=") + 6);
  ASSERT_EQ(login.get(), ok(nullptr));

  // Announced once: a marker emitted after the call shows that nothing else followed it.
  shell->emit("test:marker", nullptr);
  ASSERT_TRUE(eventually([&] { return events->has("event: test:marker"); }, 30s));
  EXPECT_EQ(events->count("auth:changed"), 1);

  const Json status = call("GetAuthStatus");
  ASSERT_EQ(status["result"]["isAuthenticated"], true) << status;
  EXPECT_EQ(status["result"]["user"]["email"], "ada@example.test");
  EXPECT_EQ(status["result"]["user"]["name"], "Ada Demo");
  EXPECT_EQ(status["result"]["user"]["org_role"], "owner");
  EXPECT_EQ(setting("auth_token"), signInToken);
  EXPECT_EQ(Json::parse(setting("auth_user")), status["result"]["user"]);

  // An API token was ensured after the sign-in: the user's only one, created for it.
  const std::string apiToken = setting("api_token");
  ASSERT_FALSE(apiToken.empty());
  const Json tokens = call("GetAPITokens");
  ASSERT_EQ(tokens["result"].size(), 1u) << tokens;
  EXPECT_EQ(tokens["result"][0]["token"], apiToken);
  EXPECT_EQ(tokens["result"][0]["expires_at"], 0);

  // Neither secret is in the database file's bytes, nor in any log line.
  std::string bytes;
  for (const auto& entry : std::filesystem::directory_iterator(test->dir.path())) {
    std::ifstream file(entry.path(), std::ios::binary);
    bytes += std::string(std::istreambuf_iterator<char>(file), {});
  }
  ASSERT_FALSE(bytes.empty());
  EXPECT_EQ(bytes.find(apiToken), std::string::npos);
  EXPECT_EQ(bytes.find(signInToken), std::string::npos);
  EXPECT_FALSE(logMentions(apiToken));
  EXPECT_FALSE(logMentions(signInToken));
}

TEST_F(AccountThroughBridgeTest, ACallbackWithoutATokenFailsTheCall) {
  auto login = callInBackground("LoginWithMicrosoft");
  const std::string loginPage = openedLoginPage();
  EXPECT_THAT(loginPage, HasSubstr("/auth/microsoft/login?return_to="));
  const std::string port = loginPage.substr(loginPage.rfind("%253A") + 5);
  auto page = browse("http://127.0.0.1:" + port.substr(0, port.find('%')) + "/callback");
  ASSERT_TRUE(page);
  EXPECT_THAT(page->body, HasSubstr("Sign-in failed"));
  EXPECT_THAT(page->body, HasSubstr("no token received from auth service"));
  EXPECT_EQ(login.get(), failed("no token received from auth service"));
  EXPECT_EQ(setting("auth_token"), "");
  EXPECT_EQ(events->count("auth:changed"), 0);
}

TEST_F(AccountThroughBridgeTest, ThePlatformUnreachableAtValidationChangesNothing) {
  auto login = callInBackground("LoginWithGoogle");
  const std::string loginPage = openedLoginPage();
  // The platform address changes while the browser is away: validation asks the new one.
  ASSERT_EQ(call("SetAuthServiceURL", {"http://127.0.0.1:1"}), ok(nullptr));
  auto page = browse(loginPage);
  ASSERT_TRUE(page);
  EXPECT_THAT(page->body, HasSubstr("Signed in successfully!"));
  const Json answer = login.get();
  EXPECT_THAT(answer.value("error", ""),
              StartsWith("token validation failed: auth service unreachable: "));
  EXPECT_EQ(setting("auth_token"), "");
  EXPECT_EQ(setting("auth_user"), "");
  EXPECT_EQ(events->count("auth:changed"), 0);
}

TEST_F(AccountThroughBridgeTest, AnApiTokenThatCannotBeHadLeavesTheSignInStanding) {
  ASSERT_TRUE(
      platformSend("POST", "/__ref/fail",
                   {{"method", "GET"}, {"path", "/api/auth/v1/tokens/mine"}, {"status", 500}}));
  signIn();
  EXPECT_EQ(call("GetAuthStatus")["result"]["isAuthenticated"], true);
  EXPECT_EQ(setting("api_token"), "");
  EXPECT_TRUE(logMentions("failed to ensure API token after login"));
  EXPECT_TRUE(eventually([&] { return events->count("auth:changed") == 1; }, 30s));
}

TEST_F(AccountThroughBridgeTest, SwitchingOrganisationTakesANewSignIn) {
  signIn();
  const Json context = call("GetPortalContext")["result"];
  ASSERT_EQ(context["memberships"].size(), 2u) << context;
  EXPECT_EQ(context["user"]["name"], "Ada Demo");
  EXPECT_EQ(context["default_org_id"], context["memberships"][0]["organization"]["id"]);
  EXPECT_EQ(context["memberships"][0]["role"], "owner");
  const std::string personal = context["memberships"][1]["organization"]["id"];
  const std::string oldToken = setting("auth_token");
  ASSERT_FALSE(setting("api_token").empty());

  EXPECT_EQ(call("SwitchOrg", {personal}), ok(nullptr));
  EXPECT_TRUE(eventually([&] { return events->count("auth:changed") == 2; }, 30s));
  EXPECT_NE(setting("auth_token"), oldToken);
  EXPECT_EQ(setting("api_token"), "");  // the next run chooses one of the new context
  EXPECT_EQ(Json::parse(setting("auth_user"))["organization_id"], personal);
  const Json user = call("GetAuthStatus")["result"]["user"];
  EXPECT_EQ(user["organization_id"], personal);
  EXPECT_EQ(user["org_role"], "member");

  EXPECT_THAT(call("SwitchOrg", {"org_elsewhere"}).value("error", ""),
              StartsWith("switch org failed (status 403): "));
}

TEST_F(AccountThroughBridgeTest, TheApiTokenBelongsToTheSignedInUserOnly) {
  // Left behind by an earlier user: a new sign-in chooses a token of its own user.
  ASSERT_TRUE(test->db->SetSetting("api_token", "mvk_earlier_user"));
  signIn();
  const std::string apiToken = setting("api_token");
  EXPECT_NE(apiToken, "mvk_earlier_user");
  const Json tokens = call("GetAPITokens")["result"];
  EXPECT_TRUE(std::ranges::any_of(tokens, [&](const Json& token) {
    return token["token"] == apiToken;
  })) << tokens;

  // A stored sign-in the platform no longer knows signs the user out, with the API token:
  // whoever signs in next is not handed this user's.
  ASSERT_TRUE(platformSend("POST", "/__ref/reset", Json::object()));
  EXPECT_EQ(call("GetAuthStatus"), ok({{"isAuthenticated", false}}));
  EXPECT_EQ(setting("auth_token"), "");
  EXPECT_EQ(setting("auth_user"), "");
  EXPECT_EQ(setting("api_token"), "");
}

TEST_F(AccountThroughBridgeTest, ThePageCanNeitherReadNorPlantCredentials) {
  signIn();
  const std::string signInToken = setting("auth_token");
  const std::string apiToken = setting("api_token");
  ASSERT_FALSE(signInToken.empty());
  ASSERT_FALSE(apiToken.empty());
  for (const std::string key : {"auth_token", "api_token"}) {
    const std::string refusal = "setting \"" + key + "\" is not available to the page";
    EXPECT_EQ(call("GetSetting", {key}), failed(refusal));
    EXPECT_EQ(call("SetSetting", {key, "planted"}), failed(refusal));
  }
  EXPECT_EQ(setting("auth_token"), signInToken);
  EXPECT_EQ(setting("api_token"), apiToken);
  // The other settings stay the page's to use.
  EXPECT_EQ(call("SetSetting", {"last_code_tool", "cursor"}), ok(nullptr));
  EXPECT_EQ(call("GetSetting", {"last_code_tool"}), ok("cursor"));
}

TEST_F(AccountThroughBridgeTest, ThemePreferenceLivesOnThePlatform) {
  signIn();
  EXPECT_EQ(call("GetThemePreference"), ok("system"));  // none set yet
  EXPECT_EQ(call("SetThemePreference", {"light"}), ok(nullptr));
  EXPECT_EQ(call("GetThemePreference"), ok("light"));
  EXPECT_EQ(call("SetThemePreference", {"Dark"}), failed("invalid theme: Dark"));
  ASSERT_TRUE(platformSend("PUT", "/api/auth/v1/portal/profile/theme", {{"theme", "blue"}},
                           setting("auth_token")));
  EXPECT_EQ(call("GetThemePreference"), ok("system"));
  ASSERT_TRUE(
      platformSend("POST", "/__ref/fail",
                   {{"method", "GET"}, {"path", "/api/auth/v1/portal/profile"}, {"status", 502}}));
  EXPECT_EQ(call("GetThemePreference"), failed("failed to get profile (status 502)"));
}

TEST_F(AccountThroughBridgeTest, ApiTokensAreListedCreatedDeletedAndEnsured) {
  signIn();
  const std::string signInToken = setting("auth_token");
  deleteAllApiTokens();
  EXPECT_EQ(setting("api_token"), "");
  EXPECT_EQ(call("GetAPITokens"), ok(Json::array()));

  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  const Json in30Days = call("CreateNewAPIToken", {30})["result"];
  EXPECT_NEAR(in30Days["expires_at"].get<double>(), now + 2'592'000, 120);
  EXPECT_EQ(call("CreateNewAPIToken", {0})["result"]["expires_at"], 0);
  EXPECT_EQ(call("CreateNewAPIToken", {-3})["result"]["expires_at"], 0);
  EXPECT_THAT(call("CreateNewAPIToken", {INT64_MAX / 2}).value("error", ""),
              StartsWith("invalid expiry: "));
  EXPECT_EQ(setting("api_token"), "");  // creating one does not choose it
  EXPECT_EQ(call("DeleteAPIToken", {"tok_missing"})["error"],
            "failed to delete token (status 404): {\"error\":\"no such token\"}");

  // Ensuring takes the first unexpired token in the platform's order, and keeps it.
  deleteAllApiTokens();
  ASSERT_TRUE(platformSend("POST", "/api/auth/v1/tokens", {{"expires_at", 1}}, signInToken));
  const Json second = call("CreateNewAPIToken", {1})["result"];
  call("CreateNewAPIToken", {2});
  EXPECT_EQ(call("EnsureAPIToken"), ok(second["token"]));
  EXPECT_EQ(setting("api_token"), second["token"].get<std::string>());
  ASSERT_TRUE(platformSend("POST", "/__ref/reset", Json::object()));
  EXPECT_EQ(call("EnsureAPIToken"), ok(second["token"]));  // not asked again

  // With no usable token, one is created that never expires.
  signIn();
  ASSERT_TRUE(test->db->SetSetting("api_token", ""));
  deleteAllApiTokens();
  const Json created = call("EnsureAPIToken");
  ASSERT_EQ(created["ok"], true) << created;
  const Json listed = call("GetAPITokens")["result"];
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["token"], created["result"]);
  EXPECT_EQ(listed[0]["expires_at"], 0);

  ASSERT_TRUE(
      platformSend("POST", "/__ref/fail",
                   {{"method", "GET"}, {"path", "/api/auth/v1/tokens/mine"}, {"status", 500}}));
  ASSERT_TRUE(test->db->SetSetting("api_token", ""));
  EXPECT_EQ(call("EnsureAPIToken"), failed("list tokens: failed to list tokens (status 500)"));
}

TEST_F(AccountThroughBridgeTest, FeedbackReachesThePlatformWithTheApiToken) {
  signIn();
  EXPECT_EQ(call("SendFeedback", {"Great tool \u2014 thanks"}), ok(nullptr));
  EXPECT_EQ(platformJson("/__ref/feedback"), Json::array({"Great tool \u2014 thanks"}));
  ASSERT_TRUE(platformSend("POST", "/__ref/fail",
                           {{"method", "POST"}, {"path", "/api/feedback"}, {"status", 500}}));
  EXPECT_EQ(call("SendFeedback", {"again"}), failed("feedback API returned status 500"));
  // A stored API token the platform does not know is refused by it.
  ASSERT_TRUE(test->db->SetSetting("api_token", "mvk_unknown"));
  EXPECT_EQ(call("SendFeedback", {"again"}), failed("feedback API returned status 401"));
  EXPECT_EQ(platformJson("/__ref/feedback").size(), 1u);
}

}  // namespace
}  // namespace morvek::app
