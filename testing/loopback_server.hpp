#pragma once

// An HTTP server on 127.0.0.1 for the scope of a test: it stands in for the platform, the
// template hosts and other sites. Compiled with cpp-httplib's pkg-config flags.

#include <httplib.h>

#include <functional>
#include <string>
#include <string_view>
#include <thread>

namespace morvek::base::testing {

class LoopbackServer {
 public:
  // `routes` registers the handlers before the server starts (handlers run on the
  // server's worker threads). The server listens on a free port once the constructor
  // returns; it throws when it cannot bind or does not start within 10 seconds.
  explicit LoopbackServer(const std::function<void(httplib::Server&)>& routes);
  // Stops accepting, waits for the handlers that run, and joins the listening thread.
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:PORT" followed by `path`.
  std::string url(std::string_view path = "") const;

 private:
  httplib::Server server_;
  int port_ = -1;
  std::thread listener_;
};

}  // namespace morvek::base::testing
