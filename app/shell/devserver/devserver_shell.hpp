#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/window.hpp"
#include "shell/bridge.hpp"

namespace morvek::app {

// The back-end served over HTTP on 127.0.0.1 for browsers and tests, in place of the
// desktop window. Every request must name 127.0.0.1:PORT or localhost:PORT as its host and,
// if it has an Origin, come from one of those two origins; the bridge and shell endpoints
// also need the token printed at start, in the X-Morvek-Token header. Only the event
// stream, which a browser opens without headers of its own, takes it from the query:
//   POST /__bridge/call             X-Morvek-Token, {"method": NAME, "args": [...]}
//   GET  /__bridge/events?token=    Server-Sent Events: a ": connected" comment first, once
//                                   subscribed, then messages whose data is a JSON array of
//                                   {"event": NAME, "payload": JSON}, every emitted event
//                                   once, in order; at most kMaxEventStreams at once (503
//                                   beyond)
//   GET  /__shell/opened            X-Morvek-Token; the URLs opened so far, as a JSON array
//   POST /__shell/next-directory    X-Morvek-Token, {"path": TEXT}: the folder chooser's
//                                   next answer ("" = cancelled); used once each
class DevServerShell final : public WindowShell {
 public:
  // Each open stream holds a request thread; calls have threads of their own beyond these.
  static constexpr int kMaxEventStreams = 16;
  static constexpr int kCallThreads = 32;
  // Event text kept for streams that have not read it yet: enough for a run that prints a
  // few hundred thousand lines at once to reach a browser that reads slower than they come.
  static constexpr size_t kEventHistoryBytes = 64 * 1024 * 1024;
  // Events go out together, as the window delivers them: a browser then runs one handler
  // per message instead of one per event. A stream sends at most one message per interval,
  // and a message holds at most this much event text (one larger event goes alone), so that
  // a reader that fell behind catches up in steps the page can take without stalling.
  static constexpr size_t kEventMessageBytes = 64 * 1024;
  static constexpr std::chrono::milliseconds kEventMessageInterval{20};

  DevServerShell(std::shared_ptr<App> app, int port);
  ~DevServerShell() override;

  void emit(const std::string& event, const nlohmann::ordered_json& payload) override;
  void openURL(const std::string& url) override;
  tasks::Result<std::optional<std::string>> chooseDirectory(const std::string& title) override;
  void raiseWindow() override;
  // Listens, prints the address line, and serves until SIGINT or SIGTERM (which the
  // caller must have blocked in every thread before starting any).
  tasks::Result<void> run(const Hooks& hooks) override;

  // The parts of run: start serving (after the start-up hook) and stop again.
  tasks::Result<void> start(const Hooks& hooks);
  void stop();
  int port() const { return port_; }
  // How many bytes of event text are kept at the moment; for tests.
  size_t bufferedEventBytes();
  const std::string& token() const { return token_; }

 private:
  void routes();
  void serveEvents(httplib::Response& response);
  bool allowedHost(const httplib::Request& request) const;
  bool allowedOrigin(const httplib::Request& request) const;
  bool tokenMatches(std::string_view given) const;

  std::shared_ptr<App> app_;
  Bridge bridge_;
  int requestedPort_;
  int port_ = 0;
  std::string token_;
  httplib::Server server_;
  std::thread listener_;

  std::mutex eventsMutex_;  // guards events_, firstEvent_, streams_ and stopping_
  std::condition_variable eventsChanged_;
  std::deque<std::string> events_;  // the latest emitted events, as their stream text
  size_t eventBytes_ = 0;           // the size of events_' texts together
  size_t firstEvent_ = 0;           // the number of events_.front() since the start
  int streams_ = 0;                 // event streams open
  bool stopping_ = false;

  std::mutex shellMutex_;  // guards opened_, raised_, directories_
  std::vector<std::string> opened_;
  int raised_ = 0;
  std::deque<std::string> directories_;
};

}  // namespace morvek::app
