#include "shell/devserver/devserver_shell.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "shell/test_app.hpp"

namespace morvek::app {
namespace {

using Json = nlohmann::json;

class DevServerShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    shell = std::make_shared<DevServerShell>(test.app, 0);
    ASSERT_TRUE(shell->start({.onStartup = [this] { test.app->startup(shell.get()); }}));
  }
  void TearDown() override { shell->stop(); }

  httplib::Client client() { return httplib::Client("127.0.0.1", shell->port()); }
  httplib::Headers withToken(const std::string& token) { return {{"X-Morvek-Token", token}}; }

  Json callBridge(const std::string& method, const Json& args) {
    auto response =
        client().Post("/__bridge/call", withToken(shell->token()),
                      Json{{"method", method}, {"args", args}}.dump(), "application/json");
    EXPECT_TRUE(response);
    EXPECT_EQ(response->status, 200);
    return Json::parse(response->body);
  }

  testing::TestApp test;
  std::shared_ptr<DevServerShell> shell;
};

TEST_F(DevServerShellTest, CallsNeedTheTokenAndALocalHost) {
  const std::string body = R"({"method": "GetAuthServiceURL", "args": []})";
  EXPECT_EQ(client().Post("/__bridge/call", body, "application/json")->status, 403);
  EXPECT_EQ(client().Post("/__bridge/call", withToken("wrong"), body, "application/json")->status,
            403);
  httplib::Headers foreignHost = withToken(shell->token());
  foreignHost.emplace("Host", "evil.example:" + std::to_string(shell->port()));
  EXPECT_EQ(client().Post("/__bridge/call", foreignHost, body, "application/json")->status, 403);
  EXPECT_EQ(client().Get("/")->status, 200);  // the page itself needs no token
  EXPECT_EQ(client().Get("/no-such-file.js")->status, 404);
  EXPECT_EQ(client().Get("/__shell/opened")->status, 403);

  EXPECT_EQ(callBridge("GetAuthServiceURL", Json::array()),
            (Json{{"ok", true}, {"result", "https://platform.invalid"}}));
  EXPECT_EQ(callBridge("GetSetting", Json::array({"missing"})),
            (Json{{"ok", false}, {"error", "setting 'missing' not found"}}));
  EXPECT_EQ(callBridge("SetSetting", Json::array({"k", "v"})),
            (Json{{"ok", true}, {"result", nullptr}}));
}

TEST_F(DevServerShellTest, StreamsEveryEventInOrder) {
  std::mutex mutex;
  std::string received;
  std::jthread reader([&] {
    client().Get("/__bridge/events?token=" + shell->token(), [&](const char* data, size_t length) {
      std::lock_guard guard(mutex);
      received.append(data, length);
      return received.find("install:complete") == std::string::npos;
    });
  });
  // Events emitted before the stream opened are not replayed; wait for it to open.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  shell->emit("auth:changed", nullptr);
  shell->emit("install:step-event", {{"type", "status"}, {"step_id", "s"}});
  shell->emit("install:complete", {{"success", true}});
  reader.join();
  std::lock_guard guard(mutex);
  const size_t first = received.find("event: auth:changed\ndata: null\n\n");
  const size_t second =
      received.find("event: install:step-event\ndata: {\"type\":\"status\",\"step_id\":\"s\"}\n\n");
  const size_t third = received.find("event: install:complete\ndata: {\"success\":true}\n\n");
  ASSERT_NE(first, std::string::npos) << received;
  ASSERT_NE(second, std::string::npos) << received;
  ASSERT_NE(third, std::string::npos) << received;
  EXPECT_LT(first, second);
  EXPECT_LT(second, third);
}

TEST_F(DevServerShellTest, RecordsOpenedURLsAndAnswersTheFolderChooser) {
  shell->openURL("https://example.invalid/sign-in");
  auto opened = client().Get("/__shell/opened?token=" + shell->token());
  EXPECT_EQ(Json::parse(opened->body), Json::array({"https://example.invalid/sign-in"}));

  for (const char* path : {"/chosen", ""}) {
    auto queued = client().Post("/__shell/next-directory", withToken(shell->token()),
                                Json{{"path", path}}.dump(), "application/json");
    EXPECT_EQ(queued->status, 200);
  }
  EXPECT_EQ(callBridge("BrowseForDirectory", Json::array())["result"], "/chosen");
  EXPECT_EQ(callBridge("BrowseForDirectory", Json::array())["result"], "");  // cancelled
  EXPECT_EQ(callBridge("BrowseForDirectory", Json::array())["result"], "");  // none queued
}

}  // namespace
}  // namespace morvek::app
