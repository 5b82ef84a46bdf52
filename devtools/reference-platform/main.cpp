// morvek-reference-platform: a local stand-in for the Morvek platform (its account side and
// sign-in pages) and its template host, on 127.0.0.1 only, for demos and end-to-end tests.
//
//   morvek-reference-platform [--port N]
//
// Prints "morvek-reference-platform listening on http://127.0.0.1:PORT" once it accepts
// connections, and stops cleanly (exit 0) on SIGINT or SIGTERM.
#include <fmt/format.h>
#include <httplib.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>

#include "account_routes.hpp"
#include "account_store.hpp"
#include "log/log.hpp"
#include "sign_in_routes.hpp"
#include "template_host.hpp"
#include "test_controls.hpp"

namespace {

using namespace std::chrono_literals;
namespace applog = morvek::app::log;

constexpr std::string_view kUsage = "usage: morvek-reference-platform [--port N]\n";

struct Options {
  int port = 0;  // 0: any free port
};

std::optional<int> parsePort(std::string_view text) {
  int port = -1;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (error != std::errc() || end != text.data() + text.size() || port < 0 || port > 65535) {
    return std::nullopt;
  }
  return port;
}

// The options, or nothing after an error message for a wrong command line.
std::optional<Options> parseArguments(int argc, char** argv) {
  Options options;
  for (int index = 1; index < argc; ++index) {
    const std::string_view argument = argv[index];
    std::optional<std::string_view> portText;
    if (argument == "--port" && index + 1 < argc) {
      portText = argv[++index];
    } else if (argument.starts_with("--port=")) {
      portText = argument.substr(std::string_view("--port=").size());
    } else {
      fmt::print(stderr, "morvek-reference-platform: unexpected argument {}\n", argument);
      return std::nullopt;
    }
    const auto port = parsePort(*portText);
    if (!port) {
      fmt::print(stderr, "morvek-reference-platform: bad port {}\n", *portText);
      return std::nullopt;
    }
    options.port = *port;
  }
  return options;
}

// Bodies for errors the handlers leave empty (such as a path no route matches), so every
// error answer is JSON like the platform's.
void setErrorBodies(httplib::Server& server) {
  server.set_error_handler([](const httplib::Request&, httplib::Response& response) {
    if (!response.body.empty()) return;
    const char* message = response.status == 404 ? "not found" : "request failed";
    response.set_content(fmt::format(R"({{"error":"{}"}})", message), "application/json");
  });
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
    fmt::print("{}", kUsage);
    return 0;
  }
  const auto options = parseArguments(argc, argv);
  if (!options) {
    fmt::print(stderr, "{}", kUsage);
    return 2;
  }

  // SIGINT and SIGTERM are taken by one waiting thread, so they are blocked in every
  // thread, including the server's workers started later.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  auto templates = morvek::refplatform::TemplateHost::FromEmbeddedSamples();
  if (!templates) {
    fmt::print(stderr, "morvek-reference-platform: {}\n", templates.error().message());
    return 1;
  }

  httplib::Server server;
  // httplib's default sets SO_REUSEPORT, which lets a second server share a port that is
  // in use; SO_REUSEADDR alone still allows a quick restart but refuses a busy port.
  server.set_socket_options([](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
  });
  int port = options->port;
  if (port == 0) {
    port = server.bind_to_any_port("127.0.0.1");
  } else if (!server.bind_to_port("127.0.0.1", port)) {
    port = -1;
  }
  if (port < 0) {
    fmt::print(stderr, "morvek-reference-platform: cannot listen on 127.0.0.1:{}\n", options->port);
    return 1;
  }
  const auto added = std::make_shared<morvek::refplatform::AddedTemplates>();
  templates->registerRoutes(server, port, added);
  const auto accounts = std::make_shared<morvek::refplatform::AccountStore>();
  morvek::refplatform::registerSignInRoutes(server, accounts);
  morvek::refplatform::registerAccountRoutes(server, accounts);
  std::set<std::string> sampleIDs;
  for (const auto& sample : templates->templates()) sampleIDs.insert(sample.id);
  morvek::refplatform::TestControls::install(server, accounts, added, std::move(sampleIDs));
  setErrorBodies(server);
  // The path only: queries and headers may carry sign-in tokens.
  server.set_logger([](const httplib::Request& request, const httplib::Response& response) {
    applog::Info("request",
                 {{"method", request.method}, {"path", request.path}, {"status", response.status}});
  });

  std::atomic<bool> listenEnded{false};
  std::atomic<bool> stopRequested{false};
  std::thread signalWaiter([&] {
    int received = 0;
    sigwait(&stopSignals, &received);
    if (listenEnded) return;  // woken by main after the server stopped by itself
    stopRequested = true;
    applog::Info("stopping", {{"signal", received == SIGINT ? "SIGINT" : "SIGTERM"}});
    // stop() only acts on a running server; the signal may arrive before the accept loop
    // has started.
    while (!server.is_running() && !listenEnded) std::this_thread::sleep_for(5ms);
    server.stop();
  });

  // The socket is bound and listening already, so connections made from here on wait in
  // the backlog until the accept loop takes them.
  fmt::print("morvek-reference-platform listening on http://127.0.0.1:{}\n", port);
  std::fflush(stdout);

  server.listen_after_bind();
  listenEnded = true;
  pthread_kill(signalWaiter.native_handle(), SIGTERM);
  signalWaiter.join();
  if (!stopRequested) {
    fmt::print(stderr, "morvek-reference-platform: the server stopped unexpectedly\n");
    return 1;
  }
  return 0;
}
