// Signing in and the account's platform calls, driven in-process against a scripted stand-in
// for the platform's few account endpoints.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <future>

#include "testing/scripted_server.hpp"
#include "testing/test_app.hpp"

namespace morvek::app {
namespace {

using namespace std::chrono_literals;
using base::testing::eventually;
using base::testing::ScriptedServer;
using testing::CapturedLog;
using testing::errorOf;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using testing::TestApp;
using Json = nlohmann::json;

// Served as the body of /auth/me and later compared, as parsed JSON, with the stored auth_user, so
// the expected value follows any edit made here.
constexpr const char* kUser =
    R"({"user_id":"u_1","email":"ada@example.test","name":"Ada","organization_id":"org_1",)"
    R"("org_role":"owner"})";

// Gives each test its own app, pointed at its own scripted platform with working default answers.
// A test that needs another outcome calls platform.answer again for the same route, and the newer
// answer is the one served from then on.
class AccountTest : public ::testing::Test {
 protected:
  explicit AccountTest(AppOptions options = testing::testOptions())
      : test(testing::alphaManifest(), std::move(options)) {
    // EXPECT rather than ASSERT, because ASSERT returns from the function and cannot be used in a
    // constructor.
    EXPECT_TRUE(test.app->settings().SetAuthServiceURL(platform.url()));
    platform.answer("GET", "/auth/me", {.body = kUser});
    // The expired token is listed first, so taking simply the first entry would give mvk_expired;
    // a correct choice skips it and gives mvk_live. Tests tell a kept, a chosen and a created
    // token apart by these values.
    platform.answer("GET", "/api/auth/v1/tokens/mine",
                    {.body = R"({"tokens":[{"id":"t_1","token":"mvk_expired","is_expired":true},)"
                             R"({"id":"t_2","token":"mvk_live","expires_at":0}]})"});
    platform.answer("POST", "/api/auth/v1/tokens",
                    {.status = 201, .body = R"({"api_token":{"id":"t_3","token":"mvk_new"}})"});
  }

  Account& account() { return test.app->account(); }

  // A sign-in held in the store, as one that went through the browser leaves it.
  void holdSignIn() {
    // Written straight to the store, so no platform request and no event is recorded and tests can
    // count theirs from zero. A failing ASSERT here leaves only this helper, not the test that
    // called it.
    ASSERT_TRUE(test.db->SetSetting("auth_token", "tok_held"));
    ASSERT_TRUE(test.db->SetSetting("api_token", "mvk_held"));
  }

  // Starts a browser sign-in and returns it with the loopback callback's address, taken from
  // the login page the flow opened.
  std::pair<std::future<Result<void>>, std::string> startSignIn(const std::string& provider) {
    // Counted before the flow starts, so that a page opened by an earlier sign-in in the same test
    // is not taken for this one's: with one page already open, the wait below lasts until there
    // are two.
    const size_t openedBefore = test.shell.openedURLs().size();
    // StartOAuthFlow blocks until the callback, a cancellation or the time limit, so it needs a
    // thread of its own; launch::async rules out a deferred call that would run only at get(). The
    // future's destructor waits for the flow, so a test must see to it that the flow ends.
    auto flow = std::async(std::launch::async,
                           [this, provider] { return account().StartOAuthFlow(provider); });
    std::string login;
    eventually(
        [&] {
          const auto urls = test.shell.openedURLs();
          if (urls.size() <= openedBefore) return false;
          login = urls.back();
          return true;
        },
        30s);
    // The callback's address is nested in the already encoded return_to value, so its colon is
    // encoded twice: ":" becomes "%3A", then "%253A".
    const std::string marker = "127.0.0.1%253A";
    const size_t at = login.find(marker);
    // atoi stops at the first character that is no digit, so "54321%252F" gives 54321. If no login
    // page came, login is empty, the port is 0 and a later visit gets no page.
    const int port = at == std::string::npos ? 0 : std::atoi(login.c_str() + at + marker.size());
    return {std::move(flow), "http://127.0.0.1:" + std::to_string(port)};
  }

  // The browser's visit to the callback.
  static std::string visit(const std::string& origin, const std::string& target) {
    // A failed request comes back as the text "no answer", so that a matcher on the page fails
    // with something readable.
    httplib::Client client(origin);
    client.set_connection_timeout(10s);
    client.set_read_timeout(10s);
    auto page = client.Get(target);
    return page ? page->body : "no answer";
  }

  // Declared before test and therefore destroyed after it, so the server is still there while the
  // app shuts down.
  ScriptedServer platform;
  CapturedLog log;
  TestApp test;
};

TEST_F(AccountTest, ABrowserSignInIsValidatedStoredGivenAnApiTokenAndAnnounced) {
  auto [flow, callback] = startSignIn("google");
  EXPECT_THAT(test.shell.openedURLs().back(),
              StartsWith(platform.url() + "/auth/google/login?return_to=%2Fauth%2Fhandoff"));
  EXPECT_THAT(visit(callback, "/callback?token=tok_1"), HasSubstr("Signed in successfully!"));
  // get() waits for the flow's thread to finish; what it stored and announced is examined only
  // after that.
  ASSERT_TRUE(flow.get());

  // Validated with the new token, then the first unexpired API token of the user's chosen.
  const auto validations = platform.requestsTo("GET", "/auth/me");
  ASSERT_EQ(validations.size(), 1u);
  EXPECT_EQ(validations[0].header("Cookie"), "auth_token=tok_1");
  EXPECT_EQ(test.setting("auth_token"), "tok_1");
  EXPECT_EQ(Json::parse(test.setting("auth_user")), Json::parse(kUser));
  EXPECT_EQ(test.setting("api_token"), "mvk_live");
  // The list held a live token, so none had to be created.
  EXPECT_TRUE(platform.requestsTo("POST", "/api/auth/v1/tokens").empty());
  EXPECT_EQ(test.shell.raised, 1);
  EXPECT_EQ(test.shell.count(std::string(Account::kChangedEvent)), 1u);
  EXPECT_FALSE(log.mentions("tok_1"));
  EXPECT_FALSE(log.mentions("mvk_live"));

  // GetAuthStatus asks /auth/me itself, which is why the single validation request was counted
  // before this call.
  const AuthStatus status = account().GetAuthStatus();
  EXPECT_TRUE(status.IsAuthenticated);
  ASSERT_TRUE(status.User);
  EXPECT_EQ(status.User->Email, "ada@example.test");
}

TEST_F(AccountTest, AnApiTokenLeftByAnEarlierSignInIsNotKept) {
  // With the token list failing below, nothing can replace this token. It must still be cleared,
  // or the new user's calls would go out with the earlier user's token.
  ASSERT_TRUE(test.db->SetSetting("api_token", "mvk_earlier_user"));
  platform.answer("GET", "/api/auth/v1/tokens/mine", {.status = 500});
  auto [flow, callback] = startSignIn("microsoft");
  visit(callback, "/callback?token=tok_1");
  // The sign-in stands even though no API token could be had.
  ASSERT_TRUE(flow.get());
  EXPECT_EQ(test.setting("auth_token"), "tok_1");
  EXPECT_EQ(test.setting("api_token"), "");
  EXPECT_TRUE(log.mentions("failed to ensure API token after login"));
}

TEST_F(AccountTest, ASignInThatDoesNotCompleteStoresAndAnnouncesNothing) {
  {
    SCOPED_TRACE("no token in the callback");
    auto [flow, callback] = startSignIn("google");
    EXPECT_THAT(visit(callback, "/callback"), HasSubstr("no token received from auth service"));
    const auto outcome = flow.get();
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().message(), "no token received from auth service");
  }
  {
    SCOPED_TRACE("the platform refuses the token");
    // Replaces the fixture's answer for the rest of the test. The first block does not need it,
    // since without a token there is nothing to validate.
    platform.answer("GET", "/auth/me", {.status = 401, .body = R"({"error":"expired"})"});
    auto [flow, callback] = startSignIn("google");
    visit(callback, "/callback?token=tok_refused");
    const auto outcome = flow.get();
    ASSERT_FALSE(outcome);
    EXPECT_THAT(outcome.error().message(), StartsWith("token validation failed: "));
  }
  // Provider names are matched with their case, so "Google" is refused where "google" works. The
  // refusal comes at once, so the call needs no thread of its own.
  EXPECT_EQ(account().StartOAuthFlow("Google").error().message(), "unsupported provider: Google");
  EXPECT_EQ(test.shell.openedURLs().size(), 2u);  // none for the unsupported provider
  // Checked once for both failed flows: a refused token must leave neither itself nor a user
  // behind, raise no window and send no event.
  EXPECT_EQ(test.setting("auth_token"), "");
  EXPECT_EQ(test.setting("auth_user"), "");
  EXPECT_EQ(test.shell.count(std::string(Account::kChangedEvent)), 0u);
  EXPECT_EQ(test.shell.raised, 0);
}

TEST_F(AccountTest, ClosingTheProgramEndsAWaitingSignIn) {
  auto [flow, callback] = startSignIn("google");
  // beforeClose cancels waiting sign-ins before anything else. Nobody visits the callback here, so
  // only that ends the flow, and the message below tells it from a time-out.
  test.app->beforeClose();
  ASSERT_EQ(flow.wait_for(15s), std::future_status::ready);
  EXPECT_EQ(flow.get().error().message(), "sign-in cancelled: the program is closing");
}

// Runs the same fixture with a sign-in limit of 200 ms, short enough to let a flow really time
// out.
class ShortSignInTest : public AccountTest {
 protected:
  ShortSignInTest() : AccountTest(withShortSignIn()) {}
  // Static because it is called to build the base class's argument, before any part of the object
  // exists.
  static AppOptions withShortSignIn() {
    AppOptions options = testing::testOptions();
    options.signInTimeLimit = 200ms;
    return options;
  }
};

TEST_F(ShortSignInTest, ASignInGivesUpAtTheAppsTimeLimit) {
  auto [flow, callback] = startSignIn("google");
  // Waits with a bound of its own, far above the 200 ms, so that a limit that is not honoured
  // shows as a failure and not as a hanging test. The login page stays recorded after the flow has
  // ended, so startSignIn finds it even when the limit passes first.
  const bool ended = flow.wait_for(30s) == std::future_status::ready;
  if (!ended) test.app->beforeClose();  // the flow must not outlive the test
  ASSERT_TRUE(ended);
  EXPECT_EQ(flow.get().error().message(), "sign-in timed out \u2014 please try again");
  EXPECT_EQ(test.setting("auth_token"), "");
}

TEST_F(AccountTest, SignedOutTheAccountCallsFailWithoutAskingThePlatform) {
  // No sign-in is held in this test, so each account call has to be refused from the store's state
  // alone.
  EXPECT_FALSE(account().GetAuthStatus().IsAuthenticated);
  EXPECT_EQ(errorOf(account().GetPortalContext()), "not authenticated");
  EXPECT_EQ(errorOf(account().SwitchOrg("org_2")), "not authenticated");
  EXPECT_EQ(errorOf(account().EnsureAPIToken()), "not authenticated");
  EXPECT_EQ(errorOf(account().GetAPITokens()), "not authenticated");
  EXPECT_EQ(errorOf(account().CreateNewAPIToken(30)), "not authenticated");
  EXPECT_EQ(errorOf(account().DeleteAPIToken("t_2")), "not authenticated");
  // The theme is the system's, and choosing one is kept for a later sign-in.
  EXPECT_EQ(account().GetThemePreference(), "system");
  EXPECT_TRUE(account().SetThemePreference("dark"));
  // Theme names are matched with their case as well: "dark" is accepted and "Dark" is not.
  EXPECT_EQ(account().SetThemePreference("Dark").error().message(), "invalid theme: Dark");
  EXPECT_TRUE(platform.requests().empty());

  account().Logout();  // announced even so
  // The single event is Logout's, so none of the calls before it announced a change.
  EXPECT_EQ(test.shell.count(std::string(Account::kChangedEvent)), 1u);
}

TEST_F(AccountTest, AStoredSignInThePlatformNoLongerKnowsIsForgottenWithItsApiToken) {
  holdSignIn();
  // While the platform accepts the token, asking for the status leaves the API token alone; the
  // 401 below is what clears all three settings.
  EXPECT_TRUE(account().GetAuthStatus().IsAuthenticated);
  EXPECT_EQ(test.setting("api_token"), "mvk_held");

  platform.answer("GET", "/auth/me", {.status = 401});
  EXPECT_FALSE(account().GetAuthStatus().IsAuthenticated);
  for (const std::string key : {"auth_token", "auth_user", "api_token"}) {
    EXPECT_EQ(test.setting(key), "") << key;
  }
}

TEST_F(AccountTest, EnsuringAnApiTokenKeepsOneChoosesOneOrCreatesOne) {
  holdSignIn();
  EXPECT_EQ(account().EnsureAPIToken(), "mvk_held");  // kept: the platform is not asked
  EXPECT_TRUE(platform.requests().empty());

  // Each further step empties the setting first, because a held token is returned before any other
  // source is tried.
  ASSERT_TRUE(test.db->SetSetting("api_token", ""));
  EXPECT_EQ(account().EnsureAPIToken(), "mvk_live");
  EXPECT_EQ(test.setting("api_token"), "mvk_live");

  ASSERT_TRUE(test.db->SetSetting("api_token", ""));
  // Only an expired token is left to choose from, so the call has to create one and returns
  // mvk_new.
  platform.answer("GET", "/api/auth/v1/tokens/mine",
                  {.body = R"({"tokens":[{"id":"t_1","token":"mvk_expired","is_expired":true}]})"});
  EXPECT_EQ(account().EnsureAPIToken(), "mvk_new");
  const auto created = platform.requestsTo("POST", "/api/auth/v1/tokens");
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(Json::parse(created[0].body), Json::parse(R"({"expires_at":0})"));  // never expires

  ASSERT_TRUE(test.db->SetSetting("api_token", ""));
  // A list that cannot be read is reported as an error; it is not treated like an empty list,
  // which would lead to a new token.
  platform.answer("GET", "/api/auth/v1/tokens/mine", {.status = 500});
  EXPECT_EQ(account().EnsureAPIToken().error().message(),
            "list tokens: failed to list tokens (status 500)");
}

TEST_F(AccountTest, ANewApiTokensExpiryIsCountedInDaysFromNow) {
  holdSignIn();
  // Taken before the calls, in seconds since the epoch, the unit of expires_at. Thirty days add 30
  // * 86400 = 2592000 seconds, and the tolerance of 120 seconds covers the time the calls take.
  const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  ASSERT_TRUE(account().CreateNewAPIToken(30));
  // Zero and negative day counts both mean no expiry and are sent as expires_at 0.
  ASSERT_TRUE(account().CreateNewAPIToken(0));
  ASSERT_TRUE(account().CreateNewAPIToken(-3));
  const auto sent = platform.requestsTo("POST", "/api/auth/v1/tokens");
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_NEAR(Json::parse(sent[0].body)["expires_at"].get<double>(), now + 30 * 86400, 120);
  EXPECT_EQ(Json::parse(sent[1].body)["expires_at"], 0);
  EXPECT_EQ(Json::parse(sent[2].body)["expires_at"], 0);
  // So many days overflow a 64-bit count of seconds once multiplied by 86400. The call is refused
  // before anything is sent, so the number of requests stays at three.
  EXPECT_THAT(account().CreateNewAPIToken(INT64_MAX / 2).error().message(),
              StartsWith("invalid expiry: "));
  EXPECT_EQ(platform.requestsTo("POST", "/api/auth/v1/tokens").size(), 3u);
  EXPECT_EQ(test.setting("api_token"), "mvk_held");  // creating one does not choose it

  // Deleting any token makes the next run choose again.
  platform.answer("DELETE", "/api/auth/v1/tokens/t_2", {.body = "{}"});
  // The held token is mvk_held while t_2 is listed as mvk_live, so the stored token is dropped
  // without having to be the deleted one.
  ASSERT_TRUE(account().DeleteAPIToken("t_2"));
  EXPECT_EQ(test.setting("api_token"), "");
}

TEST_F(AccountTest, SwitchingOrganisationStoresTheNewSignInAndDropsTheApiToken) {
  holdSignIn();
  // The new sign-in arrives in the Set-Cookie header and not in the body; only the value up to the
  // first semicolon, tok_2, is stored.
  platform.answer(
      "POST", "/auth/switch-org",
      {.body = "{}", .headers = {{"Set-Cookie", "auth_token=tok_2; Path=/; HttpOnly"}}});
  ASSERT_TRUE(account().SwitchOrg("org_2"));
  EXPECT_EQ(test.setting("auth_token"), "tok_2");
  EXPECT_EQ(test.setting("api_token"), "");
  // The latest validation carries the new cookie, so the switched sign-in was checked and not the
  // old one.
  EXPECT_EQ(platform.requestsTo("GET", "/auth/me").back().header("Cookie"), "auth_token=tok_2");
  const auto switched = platform.requestsTo("POST", "/auth/switch-org");
  EXPECT_EQ(Json::parse(switched[0].body), Json::parse(R"({"organization_id":"org_2"})"));
  EXPECT_EQ(test.shell.count(std::string(Account::kChangedEvent)), 1u);

  // A 2xx answer without the cookie is as much a failure as a refusal, whose status and body go
  // into the message. Neither may disturb the sign-in from the successful switch above, hence the
  // check for tok_2 after each.
  const struct {
    ScriptedServer::Answer answer;
    std::string error;
  } failures[] = {
      {{.body = "{}"}, "no auth_token cookie in switch-org response"},
      {{.status = 403, .body = R"({"error":"not a member"})"},
       R"(switch org failed (status 403): {"error":"not a member"})"},
  };
  for (const auto& failure : failures) {
    platform.answer("POST", "/auth/switch-org", failure.answer);
    EXPECT_EQ(account().SwitchOrg("org_3").error().message(), failure.error);
    EXPECT_EQ(test.setting("auth_token"), "tok_2");
  }
}

TEST_F(AccountTest, TheThemePreferenceLivesOnThePlatform) {
  holdSignIn();
  // A stored value other than "dark" or "light", the empty one included, reads as "system".
  const struct {
    std::string stored, read;
  } themes[] = {{"dark", "dark"}, {"light", "light"}, {"blue", "system"}, {"", "system"}};
  for (const auto& theme : themes) {
    platform.answer("GET", "/api/auth/v1/portal/profile",
                    {.body = Json{{"theme_preference", theme.stored}}.dump()});
    EXPECT_EQ(account().GetThemePreference(), theme.read) << theme.stored;
  }
  // A failed request is an error and does not fall back to "system", unlike an unknown value or a
  // missing sign-in.
  platform.answer("GET", "/api/auth/v1/portal/profile", {.status = 502});
  EXPECT_EQ(account().GetThemePreference().error().message(), "failed to get profile (status 502)");

  // A 204 answer without a body counts as success.
  platform.answer("PUT", "/api/auth/v1/portal/profile/theme", {.status = 204});
  ASSERT_TRUE(account().SetThemePreference("light"));
  const auto sent = platform.requestsTo("PUT", "/api/auth/v1/portal/profile/theme");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(Json::parse(sent[0].body), Json::parse(R"({"theme":"light"})"));
  EXPECT_EQ(sent[0].header("Cookie"), "auth_token=tok_held");
}

}  // namespace
}  // namespace morvek::app
