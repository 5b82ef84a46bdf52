#include "shell/devserver/devserver_shell.hpp"

#include <fmt/format.h>
#include <signal.h>
#include <sodium.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "shell/page/page_files.hpp"

namespace morvek::app {
namespace {

using Json = nlohmann::ordered_json;

std::string randomToken() {
  if (sodium_init() < 0) std::abort();
  unsigned char bytes[24];
  randombytes_buf(bytes, sizeof bytes);
  char hex[sizeof bytes * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
  return hex;
}

void answerJson(httplib::Response& response, const Json& body, int status = 200) {
  response.status = status;
  response.set_content(body.dump(), "application/json");
}

}  // namespace

DevServerShell::DevServerShell(std::shared_ptr<App> app, int port,
                               std::chrono::seconds writeTimeLimit)
    : DevServerShell(readyApp(std::move(app)), port, writeTimeLimit) {}

DevServerShell::DevServerShell(AppFuture app, int port, std::chrono::seconds writeTimeLimit)
    : bridge_(std::move(app)), requestedPort_(port), token_(randomToken()) {
  // Calls may block for long (a sign-in waits for the browser) and event streams stay
  // open, each on a thread: room for every stream allowed and then some for the calls.
  server_.new_task_queue = [] { return new httplib::ThreadPool(kMaxEventStreams + kCallThreads); };
  server_.set_write_timeout(writeTimeLimit);
  routes();
}

DevServerShell::~DevServerShell() {
  stop();
}

bool DevServerShell::allowedHost(const httplib::Request& request) const {
  const std::string host = request.get_header_value("Host");
  return host == fmt::format("127.0.0.1:{}", port_) || host == fmt::format("localhost:{}", port_);
}

bool DevServerShell::allowedOrigin(const httplib::Request& request) const {
  // Browsers name the page's origin on cross-site requests: another site's page must not
  // reach the bridge, token or not. Tools send no Origin.
  if (!request.has_header("Origin")) return true;
  const std::string origin = request.get_header_value("Origin");
  return origin == fmt::format("http://127.0.0.1:{}", port_) ||
         origin == fmt::format("http://localhost:{}", port_);
}

bool DevServerShell::tokenMatches(std::string_view given) const {
  // Compared in constant time: the token is the only thing between a web page and the
  // back-end.
  return given.size() == token_.size() &&
         sodium_memcmp(given.data(), token_.data(), token_.size()) == 0;
}

void DevServerShell::routes() {
  server_.set_pre_routing_handler(
      [this](const httplib::Request& request, httplib::Response& response) {
        if (!allowedHost(request)) {
          response.status = 403;
          response.set_content("forbidden host\n", "text/plain");
          return httplib::Server::HandlerResponse::Handled;
        }
        if (!allowedOrigin(request)) {
          response.status = 403;
          response.set_content("forbidden origin\n", "text/plain");
          return httplib::Server::HandlerResponse::Handled;
        }
        if (request.path.starts_with("/__")) {
          // A token in the query could be sent by any link or form of a page that learned
          // it: calls take it from the header, which only scripts of the page's own origin
          // can set.
          const bool isEventStream = request.method == "GET" && request.path == "/__bridge/events";
          const std::string given = request.has_header("X-Morvek-Token") || !isEventStream
                                        ? request.get_header_value("X-Morvek-Token")
                                        : request.get_param_value("token");
          if (!tokenMatches(given)) {
            response.status = 403;
            response.set_content("forbidden\n", "text/plain");
            return httplib::Server::HandlerResponse::Handled;
          }
        }
        return httplib::Server::HandlerResponse::Unhandled;
      });

  server_.Post("/__bridge/call", [this](const httplib::Request& request,
                                        httplib::Response& response) {
    const nlohmann::json body = nlohmann::json::parse(request.body, nullptr, false);
    if (!body.is_object() || !body.contains("method") || !body["method"].is_string()) {
      answerJson(response,
                 {{"ok", false}, {"error", "the body must be {\"method\": NAME, \"args\": [...]}"}},
                 400);
      return;
    }
    const nlohmann::json args = body.value("args", nlohmann::json::array());
    const Outcome outcome = bridge_.call(body["method"].get<std::string>(), args);
    response.set_content(Bridge::replyText(outcome), "application/json");
  });

  server_.Get("/__bridge/events",
              [this](const httplib::Request& request, httplib::Response& response) {
                serveEvents(request, response);
              });

  server_.Get("/__shell/opened", [this](const httplib::Request&, httplib::Response& response) {
    std::lock_guard guard(shellMutex_);
    answerJson(response, Json(opened_));
  });

  server_.Post("/__shell/next-directory", [this](const httplib::Request& request,
                                                 httplib::Response& response) {
    const nlohmann::json body = nlohmann::json::parse(request.body, nullptr, false);
    if (!body.is_object() || !body.contains("path") || !body["path"].is_string()) {
      answerJson(response, {{"ok", false}, {"error", "the body must be {\"path\": TEXT}"}}, 400);
      return;
    }
    std::lock_guard guard(shellMutex_);
    directories_.push_back(body["path"].get<std::string>());
    answerJson(response, {{"ok", true}});
  });

  // The built page, with the same content security policy as in the window.
  server_.Get(".*", [](const httplib::Request& request, httplib::Response& response) {
    auto file = findPageFile(request.path);
    if (!file || request.path.starts_with("/__")) {
      response.status = 404;
      response.set_content("not found\n", "text/plain");
      return;
    }
    response.set_header("Content-Security-Policy", pageContentSecurityPolicy());
    response.set_header("Cache-Control", "no-cache");
    // Given by a provider of known length, which the server sends as it is: content set
    // whole, it would compress for the browser at brotli's best quality, which took most of
    // a second of processor time for every load of the page, on loopback where it saves
    // nothing.
    auto bytes = std::make_shared<const std::string>(std::move(file->bytes));
    response.set_content_provider(bytes->size(), std::string(file->contentType),
                                  [bytes](size_t offset, size_t length, httplib::DataSink& sink) {
                                    return sink.write(bytes->data() + offset,
                                                      std::min(length, bytes->size() - offset));
                                  });
  });
}

void DevServerShell::serveEvents(const httplib::Request& request, httplib::Response& response) {
  auto queue = std::make_shared<EventQueue>();
  {
    std::lock_guard guard(eventsMutex_);
    if (static_cast<int>(queues_.size()) >= kMaxEventStreams) {
      // Refused at once, and the connection closed, so that its thread is free again.
      response.status = 503;
      response.set_header("Connection", "close");
      response.set_content("too many event streams\n", "text/plain");
      return;
    }
    // A browser that reconnects gets what it missed of the current runs: it may have
    // missed a step's end or the run's completion, which it would otherwise wait for forever.
    // A new subscriber gets what is emitted from now on.
    uint64_t lastSeen = 0;
    const std::string lastId = request.get_header_value("Last-Event-ID");
    if (!lastId.empty() && fmt::to_string(std::strtoull(lastId.c_str(), nullptr, 10)) == lastId) {
      lastSeen = std::strtoull(lastId.c_str(), nullptr, 10);
      for (const KeptEvent& kept : runEvents_) {
        if (kept.sequence > lastSeen) queue->push(kept.event, kept.payload, kept.sequence);
      }
    }
    queues_.push_back(queue);
  }
  response.set_header("Cache-Control", "no-cache");
  response.set_chunked_content_provider(
      "text/event-stream",
      [this, queue, greeted = false, nextMessageAt = std::chrono::steady_clock::now()](
          size_t, httplib::DataSink& sink) mutable {
        // A comment first, at once: a client knows the stream is open, and so that every
        // event emitted from now on reaches it.
        if (!greeted) {
          greeted = true;
          constexpr std::string_view kConnected = ": connected\n\n";
          return sink.write(kConnected.data(), kConnected.size());
        }
        std::unique_lock lock(eventsMutex_);
        eventsChanged_.wait_for(lock, std::chrono::milliseconds(500),
                                [&] { return !queue->empty() || stopping_; });
        // Events that come in quick succession wait for the next message, which then carries
        // them all: a browser gets at most one message per interval to handle.
        if (!queue->empty() && std::chrono::steady_clock::now() < nextMessageAt) {
          stopRequested_.wait_until(lock, nextMessageAt, [&] { return stopping_; });
        }
        if (stopping_) {
          sink.done();
          return false;
        }
        std::string events;
        const uint64_t last = queue->takeInto(events);
        lock.unlock();
        if (events.empty()) {
          constexpr std::string_view kKeepAlive = ": keep-alive\n\n";
          return sink.write(kKeepAlive.data(), kKeepAlive.size());
        }
        nextMessageAt = std::chrono::steady_clock::now() + kEventMessageInterval;
        const std::string message = fmt::format("id: {}\ndata: [{}]\n\n", last, events);
        return sink.write(message.data(), message.size());
      },
      [this, queue](bool) {
        std::lock_guard guard(eventsMutex_);
        std::erase(queues_, queue);
      });
}

size_t DevServerShell::bufferedEventBytes() {
  std::lock_guard guard(eventsMutex_);
  size_t bytes = 0;
  for (const auto& queue : queues_) bytes += queue->bytes();
  return bytes;
}

void DevServerShell::keepRunEvent(const std::string& event, const nlohmann::ordered_json& payload,
                                  uint64_t sequence) {
  if (EventQueue::isOutputLine(event, payload)) return;
  // A run names its log first: what was kept of the area's earlier run is over.
  if (event.ends_with(":run-log")) {
    const std::string area = event.substr(0, event.find(':') + 1);
    std::erase_if(runEvents_, [&](const KeptEvent& kept) { return kept.event.starts_with(area); });
  }
  runEvents_.push_back({event, payload, sequence});
  if (runEvents_.size() > kKeptRunEvents) runEvents_.pop_front();
}

void DevServerShell::emit(const std::string& event, const nlohmann::ordered_json& payload) {
  std::lock_guard guard(eventsMutex_);
  const uint64_t sequence = ++lastSequence_;
  for (const auto& queue : queues_) queue->push(event, payload, sequence);
  keepRunEvent(event, payload, sequence);
  eventsChanged_.notify_all();
}

void DevServerShell::openURL(const std::string& url) {
  std::lock_guard guard(shellMutex_);
  opened_.push_back(url);
}

base::Result<std::optional<std::string>> DevServerShell::chooseDirectory(const std::string&) {
  std::lock_guard guard(shellMutex_);
  if (directories_.empty()) return std::optional<std::string>();
  std::string next = std::move(directories_.front());
  directories_.pop_front();
  if (next.empty()) return std::optional<std::string>();
  return std::optional<std::string>(std::move(next));
}

void DevServerShell::raiseWindow() {
  std::lock_guard guard(shellMutex_);
  ++raised_;
}

base::Result<void> DevServerShell::start(const Hooks& hooks) {
  if (hooks.onStartup) hooks.onStartup();
  port_ = requestedPort_ == 0
              ? server_.bind_to_any_port("127.0.0.1")
              : (server_.bind_to_port("127.0.0.1", requestedPort_) ? requestedPort_ : -1);
  if (port_ <= 0) return base::fail(fmt::format("cannot listen on 127.0.0.1:{}", requestedPort_));
  listener_ = std::thread([this] { server_.listen_after_bind(); });
  while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return {};
}

void DevServerShell::stop() {
  {
    std::lock_guard guard(eventsMutex_);
    stopping_ = true;
    eventsChanged_.notify_all();
    stopRequested_.notify_all();
  }
  server_.stop();
  if (listener_.joinable()) listener_.join();
}

base::Result<void> DevServerShell::run(const Hooks& hooks) {
  if (auto started = start(hooks); !started) return started;
  std::cout << fmt::format("morvek-devserver listening on http://127.0.0.1:{}/?token={}\n", port_,
                           token_)
            << std::flush;

  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  int received = 0;
  sigwait(&signals, &received);

  if (hooks.beforeClose) hooks.beforeClose();
  stop();
  return {};
}

}  // namespace morvek::app
