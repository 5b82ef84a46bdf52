// The account operations as the page reaches them: through the dev bridge, against the
// reference platform running as its own program.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <stop_token>
#include <thread>

#include "core/sign_in_flow.hpp"
#include "log/log.hpp"
#include "shell/devserver/devserver_shell.hpp"
#include "shell/test_app.hpp"
#include "testing/eventually.hpp"
#include "testing/server_process.hpp"

namespace morvek::app {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;
using tasks::testing::eventually;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// "http://host:port" and "/path?query" of an absolute URL.
std::pair<std::string, std::string> splitURL(const std::string& url) {
  const size_t pathStart = url.find('/', url.find("://") + 3);
  if (pathStart == std::string::npos) return {url, "/"};
  return {url.substr(0, pathStart), url.substr(pathStart)};
}

httplib::Client clientFor(const std::string& origin) {
  httplib::Client client(origin);
  client.set_connection_timeout(10s);
  client.set_read_timeout(30s);
  client.set_url_encode(false);
  return client;
}

// The events of the dev bridge's stream, read on a thread of their own.
class EventStream {
 public:
  EventStream(int port, const std::string& token) {
    reader_ = std::jthread([this, port, token](std::stop_token stop) {
      auto client = clientFor("http://127.0.0.1:" + std::to_string(port));
      client.Get("/__bridge/events?token=" + token, [&](const char* data, size_t length) {
        std::lock_guard guard(mutex_);
        text_.append(data, length);
        return !stop.stop_requested();  // keep-alives come at least every half second
      });
    });
    if (!eventually([this] { return has(": connected\n\n"); }, 30s)) {
      throw std::runtime_error("the event stream did not open");
    }
  }

  bool has(std::string_view text) {
    std::lock_guard guard(mutex_);
    return text_.find(text) != std::string::npos;
  }
  // How often the event came so far.
  int count(const std::string& event) {
    std::lock_guard guard(mutex_);
    const std::string line = "event: " + event + "\n";
    int found = 0;
    for (size_t at = text_.find(line); at != std::string::npos; at = text_.find(line, at + 1)) {
      ++found;
    }
    return found;
  }

 private:
  std::mutex mutex_;  // guards text_
  std::string text_;
  std::jthread reader_;
};

class AccountThroughBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log::setOutputForTesting([this](std::string_view line) {
      std::lock_guard guard(logMutex);
      logLines.emplace_back(line);
    });
    shell = std::make_shared<DevServerShell>(test.app, 0);
    ASSERT_TRUE(shell->start({.onStartup = [this] { test.app->startup(shell.get()); }}));
    ASSERT_EQ(call("SetAuthServiceURL", {platform.url()}), ok(nullptr));
    events = std::make_unique<EventStream>(shell->port(), shell->token());
  }
  void TearDown() override {
    test.app->beforeClose();  // a sign-in left waiting by a failed check ends at once
    events.reset();
    shell->stop();
    log::setOutputForTesting({});
  }

  static Json ok(const Json& result) { return {{"ok", true}, {"result", result}}; }
  static Json failed(const std::string& error) { return {{"ok", false}, {"error", error}}; }

  // One bridge call and its answer envelope.
  Json call(const std::string& method, const Json& args = Json::array()) {
    auto client = clientFor("http://127.0.0.1:" + std::to_string(shell->port()));
    auto response =
        client.Post("/__bridge/call", {{"X-Morvek-Token", shell->token()}},
                    Json{{"method", method}, {"args", args}}.dump(), "application/json");
    if (!response) return {{"transport", httplib::to_string(response.error())}};
    return Json::parse(response->body, nullptr, false);
  }
  std::future<Json> callInBackground(const std::string& method) {
    return std::async(std::launch::async, [this, method] { return call(method); });
  }
  std::string setting(const std::string& key) {
    const Json answer = call("GetSetting", {key});
    return answer.value("ok", false) ? answer["result"].get<std::string>() : "";
  }

  Json opened() {
    auto client = clientFor("http://127.0.0.1:" + std::to_string(shell->port()));
    auto response = client.Get("/__shell/opened", {{"X-Morvek-Token", shell->token()}});
    return response ? Json::parse(response->body, nullptr, false) : Json::array();
  }
  // The login page the back-end opened next (waits for it).
  std::string openedLoginPage() {
    std::string url;
    eventually(
        [&] {
          const Json urls = opened();
          if (urls.size() <= loginPagesSeen) return false;
          url = urls[loginPagesSeen++].get<std::string>();
          return true;
        },
        30s);
    return url;
  }
  // Deletes every API token of the user.
  void deleteAllApiTokens() {
    const Json tokens = call("GetAPITokens")["result"];
    for (const Json& token : tokens)
      ASSERT_EQ(call("DeleteAPIToken", Json::array({token["id"]})), ok(nullptr));
  }

  // GET `url` and follow redirects, as a browser would, until an answer that is none; the
  // URL of every request goes to `visited`.
  httplib::Result browse(std::string url, std::vector<std::string>* visited = nullptr) {
    for (int hop = 0;; ++hop) {
      if (visited) visited->push_back(url);
      auto [origin, target] = splitURL(url);
      auto response = clientFor(origin).Get(target);
      if (!response || response->status != 302 || hop == 5) return response;
      const std::string location = response->get_header_value("Location");
      url = location.starts_with("/") ? origin + location : location;
    }
  }

  // The platform's own interface, for setting up and checking what it received.
  httplib::Result platformGet(const std::string& path, const std::string& signInToken = "") {
    httplib::Headers headers;
    if (!signInToken.empty()) headers.emplace("Cookie", "auth_token=" + signInToken);
    return clientFor(platform.url()).Get(path, headers);
  }
  httplib::Result platformSend(const std::string& method, const std::string& path, const Json& body,
                               const std::string& signInToken = "") {
    httplib::Headers headers;
    if (!signInToken.empty()) headers.emplace("Cookie", "auth_token=" + signInToken);
    auto client = clientFor(platform.url());
    if (method == "PUT") return client.Put(path, headers, body.dump(), "application/json");
    return client.Post(path, headers, body.dump(), "application/json");
  }
  Json platformJson(const std::string& path) {
    auto response = platformGet(path);
    return response ? Json::parse(response->body, nullptr, false) : Json();
  }
  bool platformSaw(const std::string& method, const std::string& path) {
    for (const Json& request : platformJson("/__ref/requests")) {
      if (request["method"] == method && request["path"] == path) return true;
    }
    return false;
  }

  // Signs in through the browser flow and returns the success page.
  std::string signIn() {
    auto login = callInBackground("LoginWithGoogle");
    auto page = browse(openedLoginPage());
    EXPECT_EQ(login.get(), ok(nullptr));
    return page ? page->body : "";
  }

  bool logMentions(const std::string& text) {
    std::lock_guard guard(logMutex);
    return std::ranges::any_of(
        logLines, [&](const std::string& line) { return line.find(text) != std::string::npos; });
  }

  tasks::testing::ServerProcess platform{MORVEK_REFERENCE_PLATFORM, {"--port", "0"}};
  testing::TestApp test;
  std::shared_ptr<DevServerShell> shell;
  std::unique_ptr<EventStream> events;
  size_t loginPagesSeen = 0;
  std::mutex logMutex;  // guards logLines
  std::vector<std::string> logLines;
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
  for (const auto& entry : std::filesystem::directory_iterator(test.dir.path())) {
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

  // A stored sign-in the platform no longer knows signs the user out, keeping the API token.
  ASSERT_EQ(call("SetSetting", {"api_token", "mvk_kept"}), ok(nullptr));
  ASSERT_TRUE(platformSend("POST", "/__ref/reset", Json::object()));
  EXPECT_EQ(call("GetAuthStatus"), ok({{"isAuthenticated", false}}));
  EXPECT_EQ(setting("auth_token"), "");
  EXPECT_EQ(setting("auth_user"), "");
  EXPECT_EQ(setting("api_token"), "mvk_kept");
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
  EXPECT_EQ(setting("api_token"), second["token"]);
  ASSERT_TRUE(platformSend("POST", "/__ref/reset", Json::object()));
  EXPECT_EQ(call("EnsureAPIToken"), ok(second["token"]));  // not asked again

  // With no usable token, one is created that never expires.
  signIn();
  ASSERT_EQ(call("SetSetting", {"api_token", ""}), ok(nullptr));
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
  ASSERT_EQ(call("SetSetting", {"api_token", ""}), ok(nullptr));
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
  ASSERT_EQ(call("SetSetting", {"api_token", "mvk_unknown"}), ok(nullptr));
  EXPECT_EQ(call("SendFeedback", {"again"}), failed("feedback API returned status 401"));
  EXPECT_EQ(platformJson("/__ref/feedback").size(), 1u);
}

TEST_F(AccountThroughBridgeTest, ErrorFingerprintsAreCountedUntilCleared) {
  EXPECT_EQ(call("RecordErrorFingerprint", {"22ci"}), ok(1));
  EXPECT_EQ(call("RecordErrorFingerprint", {"22ci"}), ok(2));
  EXPECT_EQ(call("RecordErrorFingerprint", {"1a"}), ok(1));
  EXPECT_EQ(call("RecordErrorFingerprint", {""}), ok(1));
  EXPECT_EQ(setting("error_fingerprints"), R"({"":1,"1a":1,"22ci":2})");

  // Stored text that is not an object of integer counts starts the counts afresh.
  for (const std::string stored : {"not json", "null", R"({"22ci":1.5,"x":3})", "[1]", ""}) {
    ASSERT_EQ(call("SetSetting", {"error_fingerprints", stored}), ok(nullptr));
    EXPECT_EQ(call("RecordErrorFingerprint", {"22ci"}), ok(1)) << stored;
    EXPECT_EQ(setting("error_fingerprints"), R"({"22ci":1})") << stored;
  }
  EXPECT_EQ(call("ClearErrorFingerprints"), ok(nullptr));
  EXPECT_EQ(setting("error_fingerprints"), "{}");
  EXPECT_EQ(call("RecordErrorFingerprint", {"22ci"}), ok(1));
}

}  // namespace
}  // namespace morvek::app
