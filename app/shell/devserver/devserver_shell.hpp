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
#include "shell/event_queue.hpp"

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
//                                   once, in order, with the number of its last event as the
//                                   message's id; a stream that falls behind gets output lines
//                                   summarised (EventQueue). A browser that reconnects names
//                                   the last id it got (Last-Event-ID) and gets first the
//                                   events it missed of the current runs, but their output
//                                   lines. At most kMaxEventStreams at once (503 beyond)
//   GET  /__shell/opened            X-Morvek-Token; the URLs opened so far, as a JSON array
//   POST /__shell/next-directory    X-Morvek-Token, {"path": TEXT}: the folder chooser's
//                                   next answer ("" = cancelled); used once each
class DevServerShell final : public WindowShell {
 public:
  // Each open stream holds a request thread; calls have threads of their own beyond these.
  static constexpr int kMaxEventStreams = 16;
  static constexpr int kCallThreads = 32;
  // Events go out together, as the window delivers them: a browser then runs one handler
  // per message instead of one per event. A stream sends at most one message per interval,
  // of at most EventQueue::kMessageBytes.
  static constexpr std::chrono::milliseconds kEventMessageInterval{20};
  // The events of the current runs kept for a browser that reconnects (their output lines
  // are not kept): each run's since its log was named, at most this many in all.
  static constexpr size_t kKeptRunEvents = 10000;

  // How long a write to a stream may wait for its reader before the stream is ended (a
  // browser tab that froze or went away without closing).
  static constexpr std::chrono::seconds kWriteTimeLimit{5};

  DevServerShell(std::shared_ptr<App> app, int port,
                 std::chrono::seconds writeTimeLimit = kWriteTimeLimit);
  // Serves while start-up still builds the App; calls wait for it.
  DevServerShell(AppFuture app, int port, std::chrono::seconds writeTimeLimit = kWriteTimeLimit);
  ~DevServerShell() override;

  void emit(const std::string& event, const nlohmann::ordered_json& payload) override;
  void openURL(const std::string& url) override;
  base::Result<std::optional<std::string>> chooseDirectory(const std::string& title) override;
  void raiseWindow() override;
  // Listens, prints the address line, and serves until SIGINT or SIGTERM (which the
  // caller must have blocked in every thread before starting any).
  base::Result<void> run(const Hooks& hooks) override;

  // The parts of run: start serving (after the start-up hook) and stop again.
  base::Result<void> start(const Hooks& hooks);
  void stop();
  int port() const { return port_; }
  // How many bytes of event text wait for the open streams together; for tests.
  size_t bufferedEventBytes();
  const std::string& token() const { return token_; }

 private:
  void routes();
  void serveEvents(const httplib::Request& request, httplib::Response& response);
  void keepRunEvent(const std::string& event, const nlohmann::ordered_json& payload,
                    uint64_t sequence);
  bool allowedHost(const httplib::Request& request) const;
  bool allowedOrigin(const httplib::Request& request) const;
  bool tokenMatches(std::string_view given) const;

  Bridge bridge_;
  int requestedPort_;
  int port_ = 0;
  std::string token_;
  httplib::Server server_;
  std::thread listener_;

  struct KeptEvent {
    std::string event;
    nlohmann::ordered_json payload;
    uint64_t sequence;
  };

  std::mutex eventsMutex_;                 // guards the members down to stopping_
  std::condition_variable eventsChanged_;  // an event queued, or stopping
  // Stopping only: a stream pacing its messages waits on it, so that the events queued
  // meanwhile, thousands a second in a flood of output, do not each wake it.
  std::condition_variable stopRequested_;
  uint64_t lastSequence_ = 0;                        // the number of the last event emitted
  std::vector<std::shared_ptr<EventQueue>> queues_;  // one per open stream
  std::deque<KeptEvent> runEvents_;                  // for reconnecting streams
  bool stopping_ = false;

  std::mutex shellMutex_;  // guards opened_, raised_, directories_
  std::vector<std::string> opened_;
  int raised_ = 0;
  std::deque<std::string> directories_;
};

}  // namespace morvek::app
