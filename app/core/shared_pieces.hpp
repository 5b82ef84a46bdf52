#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "authclient/auth_client.hpp"
#include "core/app_options.hpp"
#include "core/event_outlet.hpp"
#include "core/server_watch.hpp"
#include "core/window.hpp"
#include "database/database.hpp"
#include "executor/shell_executor.hpp"

namespace morvek::app {

// The platform client in use. SetAuthServiceURL replaces it as a whole: a reader gets
// either the old or the new client, and one that took the old finishes its call with it.
class CurrentAuthClient {
 public:
  explicit CurrentAuthClient(std::shared_ptr<AuthClient> client) : client_(std::move(client)) {}
  std::shared_ptr<AuthClient> get() const {
    std::lock_guard guard(mutex_);
    return client_;
  }
  void replace(std::shared_ptr<AuthClient> client) {
    std::lock_guard guard(mutex_);
    client_ = std::move(client);
  }

 private:
  mutable std::mutex mutex_;  // guards client_
  std::shared_ptr<AuthClient> client_;
};

// What every concern of the App may use. The App owns it; concerns keep a reference.
struct SharedPieces {
  std::shared_ptr<Database> db;
  CurrentAuthClient auth;
  std::shared_ptr<tasks::ShellExecutor> executor;  // the one executor, with its process tracker
  std::atomic<Window*> window{nullptr};            // set by start-up before any call
  // The runs' events: the window from start-up until the program closes.
  std::shared_ptr<RunEventOutlet> runEvents = std::make_shared<RunEventOutlet>();
  const AppOptions options;
  // The runs' development servers. Last: its probes end before the pieces above go.
  ServerWatch servers;
};

}  // namespace morvek::app
