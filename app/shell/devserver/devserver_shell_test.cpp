#include "shell/devserver/devserver_shell.hpp"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <stop_token>
#include <thread>

#include "shell/test_app.hpp"
#include "testing/eventually.hpp"

namespace morvek::app {
namespace {

using Json = nlohmann::json;

using namespace std::chrono_literals;

// The status of an answer, or -1 when there was none (a failed check, not a crash).
int statusOf(const httplib::Result& result) {
  return result ? result->status : -1;
}

// A connection that sends one request and is left open, as a browser leaves an event stream.
class OpenRequest {
 public:
  OpenRequest(int port, const std::string& request) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      (void)!::write(fd_, request.data(), request.size());
    }
  }
  ~OpenRequest() { ::close(fd_); }
  OpenRequest(const OpenRequest&) = delete;
  OpenRequest& operator=(const OpenRequest&) = delete;

  // The status code of the answer, or -1 when none came within 10 s.
  int status() {
    std::string head;
    char buffer[256];
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (head.find("\r\n") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd ready{.fd = fd_, .events = POLLIN, .revents = 0};
      if (::poll(&ready, 1, 100) <= 0) continue;
      const ssize_t got = ::read(fd_, buffer, sizeof buffer);
      if (got <= 0) break;
      head.append(buffer, static_cast<size_t>(got));
    }
    if (!head.starts_with("HTTP/1.1 ") || head.size() < 12) return -1;
    return std::stoi(head.substr(9, 3));
  }

 private:
  int fd_;
};

class DevServerShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    shell = std::make_shared<DevServerShell>(test.app, 0);
    ASSERT_TRUE(shell->start({.onStartup = [this] { test.app->startup(shell.get()); }}));
  }
  void TearDown() override { shell->stop(); }

  // Bounded: a server that does not answer fails the test instead of hanging it.
  httplib::Client client() {
    httplib::Client client("127.0.0.1", shell->port());
    client.set_connection_timeout(10s);
    client.set_read_timeout(10s);
    return client;
  }
  httplib::Headers withToken(const std::string& token) { return {{"X-Morvek-Token", token}}; }

  Json callBridge(const std::string& method, const Json& args) {
    auto response =
        client().Post("/__bridge/call", withToken(shell->token()),
                      Json{{"method", method}, {"args", args}}.dump(), "application/json");
    if (!response) {
      ADD_FAILURE() << method << ": no answer (" << httplib::to_string(response.error()) << ")";
      return nullptr;
    }
    EXPECT_EQ(response->status, 200);
    return Json::parse(response->body, nullptr, false);
  }

  testing::TestApp test;
  std::shared_ptr<DevServerShell> shell;
};

TEST_F(DevServerShellTest, CallsNeedTheTokenAndALocalHost) {
  const std::string body = R"({"method": "GetAuthServiceURL", "args": []})";
  EXPECT_EQ(statusOf(client().Post("/__bridge/call", body, "application/json")), 403);
  EXPECT_EQ(statusOf(client().Post("/__bridge/call", withToken("wrong"), body, "application/json")),
            403);
  httplib::Headers foreignHost = withToken(shell->token());
  foreignHost.emplace("Host", "evil.example:" + std::to_string(shell->port()));
  EXPECT_EQ(statusOf(client().Post("/__bridge/call", foreignHost, body, "application/json")), 403);
  EXPECT_EQ(statusOf(client().Get("/")), 200);  // the page itself needs no token
  EXPECT_EQ(statusOf(client().Get("/no-such-file.js")), 404);
  EXPECT_EQ(statusOf(client().Get("/__shell/opened")), 403);
  // The query carries the token for the event stream only: a page that learned it must
  // not be able to make calls with a plain link or form.
  EXPECT_EQ(
      statusOf(client().Post("/__bridge/call?token=" + shell->token(), body, "application/json")),
      403);
  EXPECT_EQ(statusOf(client().Get("/__shell/opened?token=" + shell->token())), 403);

  EXPECT_EQ(callBridge("GetAuthServiceURL", Json::array()),
            (Json{{"ok", true}, {"result", "https://platform.invalid"}}));
  EXPECT_EQ(callBridge("GetSetting", Json::array({"missing"})),
            (Json{{"ok", false}, {"error", "setting 'missing' not found"}}));
  EXPECT_EQ(callBridge("SetSetting", Json::array({"k", "v"})),
            (Json{{"ok", true}, {"result", nullptr}}));
}

TEST_F(DevServerShellTest, RequestsFromAnotherOriginAreRefused) {
  const std::string body = R"({"method": "GetAuthServiceURL", "args": []})";
  const std::string port = std::to_string(shell->port());
  struct Case {
    std::string origin;
    int status;
  };
  const Case cases[] = {
      {"http://127.0.0.1:" + port, 200},
      {"http://localhost:" + port, 200},
      {"http://evil.example", 403},
      {"http://127.0.0.1:" + std::to_string(shell->port() + 1), 403},
      {"https://127.0.0.1:" + port, 403},
      {"null", 403},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.origin);
    httplib::Headers headers = withToken(shell->token());
    headers.emplace("Origin", c.origin);
    EXPECT_EQ(statusOf(client().Post("/__bridge/call", headers, body, "application/json")),
              c.status);
    // The event stream too: a foreign page must not read the events either.
    OpenRequest stream(shell->port(), "GET /__bridge/events?token=" + shell->token() +
                                          " HTTP/1.1\r\nHost: 127.0.0.1:" + port +
                                          "\r\nOrigin: " + c.origin + "\r\n\r\n");
    EXPECT_EQ(stream.status(), c.status);
  }
}

TEST_F(DevServerShellTest, OpenEventStreamsLeaveCallsAThread) {
  const std::string request = "GET /__bridge/events?token=" + shell->token() +
                              " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(shell->port()) +
                              "\r\n\r\n";
  std::vector<std::unique_ptr<OpenRequest>> streams;
  for (int i = 0; i < 40; ++i)
    streams.push_back(std::make_unique<OpenRequest>(shell->port(), request));
  int served = 0, refused = 0;
  for (auto& stream : streams) {
    const int status = stream->status();
    served += status == 200;
    refused += status == 503;
  }
  // Streams beyond the limit are refused at once, not left waiting for a thread.
  EXPECT_EQ(served, DevServerShell::kMaxEventStreams);
  EXPECT_EQ(refused, 40 - DevServerShell::kMaxEventStreams);
  EXPECT_EQ(callBridge("GetAuthServiceURL", Json::array())["result"], "https://platform.invalid");

  // A closed stream gives its place back.
  streams.clear();
  EXPECT_TRUE(tasks::testing::eventually(
      [&] { return OpenRequest(shell->port(), request).status() == 200; }, 30s));
}

TEST_F(DevServerShellTest, KeepsABoundedHistoryOfEvents) {
  const std::string large(1024 * 1024, 'x');
  const size_t events = 2 * DevServerShell::kEventHistoryBytes / large.size();
  for (size_t i = 0; i < events; ++i) shell->emit("test:tick", {{"text", large}});
  EXPECT_LE(shell->bufferedEventBytes(), DevServerShell::kEventHistoryBytes);
  EXPECT_GE(shell->bufferedEventBytes(), DevServerShell::kEventHistoryBytes - 2 * large.size());
}

TEST_F(DevServerShellTest, StreamsEveryEventInOrderInBoundedMessages) {
  std::mutex mutex;  // guards received
  std::string received;
  auto receivedHas = [&](std::string_view text) {
    std::lock_guard guard(mutex);
    return received.find(text) != std::string::npos;
  };
  // Reads until the last event, or until the test gives up (the stream's keep-alives give
  // it a turn at least every half second).
  std::jthread reader([&](std::stop_token stop) {
    client().Get("/__bridge/events?token=" + shell->token(), [&](const char* data, size_t length) {
      std::lock_guard guard(mutex);
      received.append(data, length);
      return !stop.stop_requested() && received.find("install:complete") == std::string::npos;
    });
  });
  // Events emitted before the stream opened are not replayed: wait until it has.
  ASSERT_TRUE(tasks::testing::eventually([&] { return receivedHas(": connected\n\n"); }, 30s));
  // Enough output lines, emitted at once, to need several messages.
  std::vector<Json> sent{{{"event", "auth:changed"}, {"payload", nullptr}}};
  const std::string line(500, 'o');
  for (int i = 0; i < 2000; ++i) {
    sent.push_back({{"event", "install:step-event"},
                    {"payload", {{"type", "stdout"}, {"output", fmt::format("{} {}", i, line)}}}});
  }
  sent.push_back({{"event", "install:complete"}, {"payload", {{"success", true}}}});
  for (const Json& event : sent) shell->emit(event["event"], event["payload"]);
  ASSERT_TRUE(tasks::testing::eventually([&] { return receivedHas("install:complete"); }, 30s));
  reader.request_stop();
  reader.join();

  std::lock_guard guard(mutex);
  ASSERT_TRUE(received.starts_with(": connected\n\n")) << received.substr(0, 200);
  std::vector<Json> delivered;
  size_t messages = 0;
  for (size_t at = 0, end; (end = received.find("\n\n", at)) != std::string::npos; at = end + 2) {
    const std::string_view block = std::string_view(received).substr(at, end - at);
    if (block.starts_with(":")) continue;  // comments: connected, keep-alive
    ASSERT_TRUE(block.starts_with("data: [")) << block.substr(0, 200);
    ASSERT_EQ(block.find('\n'), std::string_view::npos) << "one data line per message";
    EXPECT_LE(block.size(), DevServerShell::kEventMessageBytes + 16);
    const Json batch = Json::parse(block.substr(6), nullptr, false);
    ASSERT_TRUE(batch.is_array()) << block.substr(0, 200);
    delivered.insert(delivered.end(), batch.begin(), batch.end());
    ++messages;
  }
  EXPECT_EQ(delivered, sent);
  EXPECT_GT(messages, 2u) << "a backlog of 1 MB goes out in bounded messages";
}

TEST_F(DevServerShellTest, RecordsOpenedURLsAndAnswersTheFolderChooser) {
  shell->openURL("https://example.invalid/sign-in");
  auto opened = client().Get("/__shell/opened", withToken(shell->token()));
  ASSERT_TRUE(opened) << httplib::to_string(opened.error());
  EXPECT_EQ(Json::parse(opened->body, nullptr, false),
            Json::array({"https://example.invalid/sign-in"}));

  for (const char* path : {"/chosen", ""}) {
    EXPECT_EQ(statusOf(client().Post("/__shell/next-directory", withToken(shell->token()),
                                     Json{{"path", path}}.dump(), "application/json")),
              200);
  }
  EXPECT_EQ(callBridge("BrowseForDirectory", Json::array())["result"], "/chosen");
  EXPECT_EQ(callBridge("BrowseForDirectory", Json::array())["result"], "");  // cancelled
  EXPECT_EQ(callBridge("BrowseForDirectory", Json::array())["result"], "");  // none queued
}

}  // namespace
}  // namespace morvek::app
