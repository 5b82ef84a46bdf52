#pragma once

// For tests of the operations as the page reaches them: the App behind the dev bridge
// (in-process), the reference platform as a program of its own, the bridge's event stream
// and calls, and the platform's own interface.

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "log/log.hpp"
#include "shell/devserver/devserver_shell.hpp"
#include "testing/eventually.hpp"
#include "testing/paths.hpp"
#include "testing/server_process.hpp"
#include "testing/test_app.hpp"

namespace morvek::app::testing {

using Json = nlohmann::json;

// "http://host:port" and "/path?query" of an absolute URL.
inline std::pair<std::string, std::string> splitURL(const std::string& url) {
  const size_t pathStart = url.find('/', url.find("://") + 3);
  if (pathStart == std::string::npos) return {url, "/"};
  return {url.substr(0, pathStart), url.substr(pathStart)};
}

inline httplib::Client clientFor(const std::string& origin) {
  using namespace std::chrono_literals;
  httplib::Client client(origin);
  client.set_connection_timeout(10s);
  client.set_read_timeout(30s);
  client.set_url_encode(false);
  return client;
}

// The events of the dev bridge's stream, read on a thread of their own. The stream's
// messages each carry a batch of events; they are kept here one per event, as the text
// "event: NAME\ndata: JSON\n\n", so that tests can look for an event or a payload's text.
class EventStream {
 public:
  struct Event {
    std::string name;
    Json data;
  };

  // A reader with a `pause` reads a little (`readBetweenPauses` bytes), then pauses, as a
  // page busy with something else.
  EventStream(int port, const std::string& token,
              std::chrono::milliseconds pause = std::chrono::milliseconds(0),
              size_t readBetweenPauses = 0) {
    reader_ = std::jthread([=, this](std::stop_token stop) {
      auto client = clientFor("http://127.0.0.1:" + std::to_string(port));
      size_t readSincePause = 0;
      client.Get("/__bridge/events?token=" + token, [&](const char* data, size_t length) {
        {
          std::lock_guard guard(mutex_);
          received_.append(data, length);
          takeCompleteMessages();
        }
        if (pause.count() > 0 && (readSincePause += length) >= readBetweenPauses) {
          readSincePause = 0;
          std::this_thread::sleep_for(pause);
        }
        return !stop.stop_requested();  // keep-alives come at least every half second
      });
    });
    if (!base::testing::eventually([this] { return has(": connected\n\n"); },
                                   std::chrono::seconds(30))) {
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
  // Every event so far, in the order it came.
  std::vector<Event> events() {
    std::lock_guard guard(mutex_);
    return events_;
  }

 private:
  // Moves every complete message out of received_: comments as they are, events one by one.
  void takeCompleteMessages() {
    size_t at = 0;
    for (size_t end; (end = received_.find("\n\n", at)) != std::string::npos; at = end + 2) {
      std::string_view block = std::string_view(received_).substr(at, end - at);
      if (block.starts_with("id: ")) block.remove_prefix(block.find('\n') + 1);
      if (!block.starts_with("data: ")) {
        text_.append(block).append("\n\n");
        continue;
      }
      const nlohmann::ordered_json batch =
          nlohmann::ordered_json::parse(block.substr(6), nullptr, false);
      if (!batch.is_array()) throw std::runtime_error("an event message is not a JSON array");
      for (const auto& event : batch) {
        const std::string name = event.at("event").get<std::string>();
        text_ += "event: " + name + "\ndata: " + event.at("payload").dump() + "\n\n";
        events_.push_back({name, Json(event.at("payload"))});
      }
    }
    received_.erase(0, at);
  }

  std::mutex mutex_;      // guards received_, text_ and events_
  std::string received_;  // the part of a message still to come
  std::string text_;
  std::vector<Event> events_;
  std::jthread reader_;
};

// The App behind the dev bridge, with the reference platform as its platform service.
class DevBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log::setOutputForTesting([this](std::string_view line) {
      std::lock_guard guard(logMutex);
      logLines.emplace_back(line);
    });
  }
  void TearDown() override {
    if (test) test->app->beforeClose();  // ends what is still running: sign-ins, runs
    events.reset();
    if (shell) shell->stop();
    log::setOutputForTesting({});
  }

  // Starts the App (its catalogue from `manifestSource`, or the one-template stand-in; with
  // `options`) and the dev bridge, points the App at the platform and opens the event stream.
  void startApp(ManifestSource manifestSource = {}, AppOptions options = testOptions()) {
    test = std::make_unique<TestApp>(manifestSource ? std::move(manifestSource) : alphaManifest(),
                                     std::move(options));
    shell = std::make_shared<DevServerShell>(test->app, 0);
    ASSERT_TRUE(shell->start({.onStartup = [this] { test->app->startup(shell.get()); }}));
    ASSERT_EQ(call("SetAuthServiceURL", {platform.url()}), ok(nullptr));
    events = std::make_unique<EventStream>(shell->port(), shell->token());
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
  std::future<Json> callInBackground(const std::string& method, const Json& args = Json::array()) {
    return std::async(std::launch::async, [this, method, args] { return call(method, args); });
  }
  // A setting as the store holds it (the credentials are not available through the bridge).
  std::string setting(const std::string& key) { return test->setting(key); }

  // The URLs the back-end opened so far.
  Json opened() {
    auto client = clientFor("http://127.0.0.1:" + std::to_string(shell->port()));
    auto response = client.Get("/__shell/opened", {{"X-Morvek-Token", shell->token()}});
    return response ? Json::parse(response->body, nullptr, false) : Json::array();
  }
  // The login page the back-end opened next (waits for it).
  std::string openedLoginPage() {
    std::string url;
    base::testing::eventually(
        [&] {
          const Json urls = opened();
          if (urls.size() <= loginPagesSeen) return false;
          url = urls[loginPagesSeen++].get<std::string>();
          return true;
        },
        std::chrono::seconds(30));
    return url;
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

  // The payload of the `nth` event named `name` (waits for it); null when it did not come.
  Json awaitEvent(const std::string& name, int nth) {
    if (!base::testing::eventually([&] { return events->count(name) >= nth; },
                                   std::chrono::seconds(120))) {
      ADD_FAILURE() << "no " << name << " number " << nth;
      return Json();
    }
    int seen = 0;
    for (const auto& event : events->events()) {
      if (event.name == name && ++seen == nth) return event.data;
    }
    return Json();
  }
  // Waits until every event emitted so far has reached the stream.
  void awaitEventsSoFar() {
    const std::string marker = "test:events-so-far-" + std::to_string(++eventMarkers);
    shell->emit(marker, nullptr);
    ASSERT_TRUE(base::testing::eventually([&] { return events->has("event: " + marker + "\n"); },
                                          std::chrono::seconds(30)));
  }

  // The id of the catalogue's template with this slug.
  int64_t templateID(const std::string& slug) {
    const Json templates = call("GetTemplates");
    for (const Json& found : templates["result"]) {
      if (found["slug"] == slug) return found["id"].get<int64_t>();
    }
    ADD_FAILURE() << "no template " << slug << " in " << templates;
    return -1;
  }

  // How many log lines so far hold the text.
  int logLinesWith(const std::string& text) {
    std::lock_guard guard(logMutex);
    return static_cast<int>(std::ranges::count_if(
        logLines, [&](const std::string& line) { return line.find(text) != std::string::npos; }));
  }
  bool logMentions(const std::string& text) { return logLinesWith(text) > 0; }
  std::string logText() {
    std::lock_guard guard(logMutex);
    std::string text;
    for (const std::string& line : logLines) text += line + "\n";
    return text;
  }

  base::testing::ServerProcess platform{
      base::testing::besideThisProgram(MORVEK_REFERENCE_PLATFORM).string(), {"--port", "0"}};
  std::unique_ptr<TestApp> test;
  std::shared_ptr<DevServerShell> shell;
  std::unique_ptr<EventStream> events;
  size_t loginPagesSeen = 0;
  int eventMarkers = 0;
  std::mutex logMutex;  // guards logLines
  std::vector<std::string> logLines;
};

}  // namespace morvek::app::testing
