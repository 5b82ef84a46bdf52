#include "shell/devserver/devserver_shell.hpp"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <utility>

#include "shell/page/page_files.hpp"
#include "testing/eventually.hpp"
#include "testing/test_app.hpp"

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
    // A reader held back by a test waits for however long the build takes to emit.
    shell = std::make_shared<DevServerShell>(test.app, 0, 120s);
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

// Compressing on loopback saves nothing and cost most of a second of processor time per
// page load: every file goes as built, whatever encodings the browser accepts.
TEST_F(DevServerShellTest, ThePageGoesUncompressedToABrowserThatAcceptsCompression) {
  ASSERT_FALSE(pageFiles().empty());
  for (const EmbeddedFile& embedded : pageFiles()) {
    SCOPED_TRACE(std::string(embedded.path));
    const std::string path = "/" + std::string(embedded.path);
    auto plain = client();
    plain.set_decompress(false);
    auto response = plain.Get(path, {{"Accept-Encoding", "gzip, deflate, br"}});
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 200);
    EXPECT_FALSE(response->has_header("Content-Encoding"));
    EXPECT_EQ(response->body, findPageFile(path)->bytes);
    EXPECT_EQ(response->get_header_value("Content-Type"), findPageFile(path)->contentType);
  }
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
  EXPECT_TRUE(base::testing::eventually(
      [&] { return OpenRequest(shell->port(), request).status() == 200; }, 30s));
}

// An event stream read on a thread of its own, as a browser reads it. A reader may hold back
// after its first data until `heldBack` turns false (a page busy elsewhere); the server then
// has to keep what it cannot send.
class StreamReader {
 public:
  StreamReader(DevServerShell& shell, httplib::Headers headers = {},
               const std::atomic<bool>* heldBack = nullptr) {
    reader_ = std::jthread([&shell, headers, heldBack, this](std::stop_token stop) {
      httplib::Client client("127.0.0.1", shell.port());
      client.set_connection_timeout(10s);
      client.set_read_timeout(10s);
      client.Get("/__bridge/events?token=" + shell.token(), headers,
                 [&](const char* data, size_t length) {
                   {
                     std::lock_guard guard(mutex_);
                     received_.append(data, length);
                   }
                   while (heldBack != nullptr && *heldBack && !stop.stop_requested())
                     std::this_thread::sleep_for(10ms);
                   return !stop.stop_requested();  // keep-alives come every half second
                 });
    });
    // Events emitted before the stream opened are not replayed: wait until it has.
    if (!base::testing::eventually([this] { return has(": connected\n\n"); }, 30s))
      ADD_FAILURE() << "the event stream did not open";
  }
  ~StreamReader() { close(); }
  void close() {
    reader_.request_stop();
    if (reader_.joinable()) reader_.join();
  }

  bool has(std::string_view text) {
    std::lock_guard guard(mutex_);
    return received_.find(text) != std::string::npos;
  }

  struct Message {
    uint64_t id;
    size_t size;  // of its data line
    Json events;
  };
  // The messages received whole; comments (connected, keep-alive) left out.
  std::vector<Message> messages() {
    std::lock_guard guard(mutex_);
    std::vector<Message> messages;
    for (size_t at = 0, end; (end = received_.find("\n\n", at)) != std::string::npos;
         at = end + 2) {
      const std::string_view block = std::string_view(received_).substr(at, end - at);
      if (block.starts_with(":")) continue;
      const size_t dataAt = block.find("\ndata: ");
      EXPECT_TRUE(block.starts_with("id: ") && dataAt != std::string_view::npos)
          << block.substr(0, 200);
      if (dataAt == std::string_view::npos) continue;
      const std::string_view data = block.substr(dataAt + 7);
      EXPECT_EQ(data.find('\n'), std::string_view::npos) << "one data line per message";
      messages.push_back({std::stoull(std::string(block.substr(4, dataAt - 4))), data.size(),
                          Json::parse(data, nullptr, false)});
      EXPECT_TRUE(messages.back().events.is_array()) << data.substr(0, 200);
    }
    return messages;
  }
  std::vector<Json> events() {
    std::vector<Json> events;
    for (const Message& message : messages())
      events.insert(events.end(), message.events.begin(), message.events.end());
    return events;
  }

 private:
  std::mutex mutex_;  // guards received_
  std::string received_;
  std::jthread reader_;  // last: stopped before the members above go
};

Json outputLine(int n, const std::string& padding) {
  return {{"type", "stdout"}, {"step_id", "build"}, {"output", fmt::format("{} {}", n, padding)}};
}
Json stepStatus(const char* status) {
  return {{"type", "status"}, {"step_id", "build"}, {"status", status}};
}

TEST_F(DevServerShellTest, StreamsEveryEventInOrderInBoundedMessages) {
  StreamReader reader(*shell);
  // Enough output lines, emitted at once, to need several messages.
  std::vector<Json> sent{{{"event", "auth:changed"}, {"payload", nullptr}}};
  const std::string line(500, 'o');
  for (int i = 0; i < 2000; ++i)
    sent.push_back({{"event", "install:step-event"}, {"payload", outputLine(i, line)}});
  sent.push_back({{"event", "install:complete"}, {"payload", {{"success", true}}}});
  for (const Json& event : sent) shell->emit(event["event"], event["payload"]);
  ASSERT_TRUE(base::testing::eventually([&] { return reader.has("install:complete"); }, 30s));
  reader.close();

  const auto messages = reader.messages();
  for (const auto& message : messages) EXPECT_LE(message.size, EventQueue::kMessageBytes + 2);
  EXPECT_GT(messages.size(), 2u) << "a backlog of 1 MB goes out in bounded messages";
  EXPECT_EQ(messages.back().id, sent.size()) << "a message's id numbers its last event";
  EXPECT_EQ(reader.events(), sent);
}

TEST_F(DevServerShellTest, AReaderThatHoldsBackGetsEveryStepChangeAndAtMostTheBudgetOfLines) {
  std::atomic<bool> busy = true;
  StreamReader slow(*shell, {}, &busy);
  // About 30 MB of events, several times the budget. The reader holds back until twice the
  // budget was emitted (more than the socket can hold besides it).
  constexpr int kLines = 30000;
  const std::string padding(1000, '.');
  shell->emit("install:run-log", {{"logFile", "/state/runs/site-20261217-130518.log"}});
  shell->emit("install:step-event", stepStatus("running"));
  for (int n = 0; n < kLines; ++n) {
    shell->emit("install:step-event", outputLine(n, padding));
    if (busy && (n + 1) * padding.size() >= 2 * EventQueue::kOutputBudgetBytes) {
      // What waits for the reader (what the socket does not hold) stays within the budget.
      EXPECT_LE(shell->bufferedEventBytes(), EventQueue::kOutputBudgetBytes + 64 * 1024);
      busy = false;
    }
  }
  shell->emit("install:step-event", stepStatus("success"));
  shell->emit("install:complete", {{"success", true}});
  EXPECT_FALSE(busy);

  ASSERT_TRUE(base::testing::eventually([&] { return slow.has("install:complete"); }, 60s));
  std::vector<std::string> statuses;
  int shown = 0, summarised = 0;
  for (const Json& event : slow.events()) {
    const Json& payload = event["payload"];
    if (payload.contains("status")) statuses.push_back(payload["status"]);
    if (!payload.contains("output")) continue;
    const std::string output = payload["output"];
    if (!output.starts_with("… ")) {
      ++shown;
      continue;
    }
    EXPECT_TRUE(output.ends_with(
        " lines not shown here — the full log is in /state/runs/site-20261217-130518.log"))
        << output;
    summarised += std::stoi(output.substr(std::string("… ").size()));
  }
  EXPECT_EQ(statuses, (std::vector<std::string>{"running", "success"}));
  EXPECT_GT(summarised, 0);
  EXPECT_EQ(shown + summarised, kLines);
  EXPECT_EQ(slow.events().back()["event"], "install:complete");
}

TEST_F(DevServerShellTest, AReconnectingReaderGetsTheStepChangesItMissed) {
  std::unique_ptr<StreamReader> first = std::make_unique<StreamReader>(*shell);
  shell->emit("install:run-log", {{"logFile", "/state/runs/a.log"}});
  shell->emit("install:step-event", stepStatus("running"));
  ASSERT_TRUE(base::testing::eventually([&] { return first->has("running"); }, 30s));
  const uint64_t lastSeen = first->messages().back().id;
  first.reset();  // the connection drops; the run goes on meanwhile

  shell->emit("install:step-event", outputLine(1, "missed"));
  shell->emit("install:step-event", stepStatus("success"));
  shell->emit("install:complete", {{"success", true}});
  StreamReader again(*shell, {{"Last-Event-ID", std::to_string(lastSeen)}});
  StreamReader fresh(*shell);
  ASSERT_TRUE(base::testing::eventually([&] { return again.has("install:complete"); }, 30s));
  std::vector<std::string> names;
  for (const Json& event : again.events())
    names.push_back(event["event"].get<std::string>() + " " + event["payload"].value("status", ""));
  EXPECT_EQ(names, (std::vector<std::string>{"install:step-event success", "install:complete "}))
      << "what it missed but output lines, nothing it had";

  // A new reader starts from now; so does one that names an id it cannot have had.
  StreamReader odd(*shell, {{"Last-Event-ID", "not a number"}});
  shell->emit("auth:changed", nullptr);
  ASSERT_TRUE(base::testing::eventually([&] { return odd.has("auth:changed"); }, 30s));
  ASSERT_TRUE(base::testing::eventually([&] { return fresh.has("auth:changed"); }, 30s));
  for (StreamReader* reader : {&fresh, &odd}) {
    ASSERT_EQ(reader->events().size(), 1u) << Json(reader->events()).dump();
  }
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
