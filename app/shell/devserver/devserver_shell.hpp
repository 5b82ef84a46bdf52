#pragma once

#include <httplib.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "shell/bridge.hpp"
#include "core/window.hpp"

namespace morvek::app {

// The back-end served over HTTP on 127.0.0.1 for browsers and tests, in place of the
// desktop window. Every request must name 127.0.0.1:PORT or localhost:PORT as its host;
// the bridge and shell endpoints also need the token printed at start:
//   POST /__bridge/call             X-Morvek-Token, {"method": NAME, "args": [...]}
//   GET  /__bridge/events?token=    Server-Sent Events, one per emitted event, in order;
//                                   a ": connected" comment first, once subscribed
//   GET  /__shell/opened?token=     the URLs opened so far, as a JSON array
//   POST /__shell/next-directory    X-Morvek-Token, {"path": TEXT}: the folder chooser's
//                                   next answer ("" = cancelled); used once each
class DevServerShell final : public WindowShell {
 public:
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
  const std::string& token() const { return token_; }

 private:
  void routes();
  bool allowedHost(const httplib::Request& request) const;
  bool tokenMatches(std::string_view given) const;

  std::shared_ptr<App> app_;
  Bridge bridge_;
  int requestedPort_;
  int port_ = 0;
  std::string token_;
  httplib::Server server_;
  std::thread listener_;

  std::mutex eventsMutex_;  // guards events_ and stopping_
  std::condition_variable eventsChanged_;
  std::vector<std::string> events_;  // every emitted event, as its stream text
  bool stopping_ = false;

  std::mutex shellMutex_;  // guards opened_, raised_, directories_
  std::vector<std::string> opened_;
  int raised_ = 0;
  std::deque<std::string> directories_;
};

}  // namespace morvek::app
