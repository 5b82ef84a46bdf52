/*
 * Runs an HTTP server on its own thread. The constructor registers the routes, binds a port,
 * starts the thread and waits until the loop runs; the destructor stops the loop and joins the
 * thread.
 */
#include "testing/loopback_server.hpp"

#include <chrono>
#include <stdexcept>

#include "testing/eventually.hpp"

namespace morvek::base::testing {

LoopbackServer::LoopbackServer(const std::function<void(httplib::Server&)>& routes) {
  if (routes) routes(server_);
  port_ = server_.bind_to_any_port("127.0.0.1");
  if (port_ < 0) throw std::runtime_error("loopback server: cannot bind 127.0.0.1");
  listener_ = std::thread([this] { server_.listen_after_bind(); });
  // stop() only ends a loop that has started, so the destructor relies on this wait.
  if (!eventually([this] { return server_.is_running(); }, std::chrono::seconds(10))) {
    server_.stop();
    // A constructor that throws never runs the destructor, and destroying a thread that is still
    // joinable would terminate the program.
    listener_.join();
    throw std::runtime_error("loopback server: did not start within 10 s");
  }
}

LoopbackServer::~LoopbackServer() {
  server_.stop();
  listener_.join();
}

std::string LoopbackServer::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

}  // namespace morvek::base::testing
