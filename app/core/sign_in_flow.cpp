#include "core/sign_in_flow.hpp"

#include <fmt/format.h>
#include <httplib.h>
#include <sys/socket.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

#include "log/log.hpp"
#include "support/text.hpp"

namespace morvek::app {
namespace {

using namespace std::chrono_literals;
using base::Error;
using base::fail;

// Requests still being answered when the flow ends get this long; so does a connection
// that opened and has not sent its request yet.
constexpr auto kShutdownGrace = 2s;

// Self-contained result pages: no scripts, nothing loaded from anywhere.
constexpr std::string_view kPageHead =
    "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\">"
    "<title>Morvek</title><style>"
    "html,body{height:100%;margin:0}"
    "body{height:100vh;display:flex;align-items:center;justify-content:center;"
    "font-family:system-ui,-apple-system,\"Segoe UI\",Roboto,sans-serif;"
    "background:#1a1a1a;color:#fff}"
    "div{text-align:center}"
    "</style></head><body><div>";
constexpr std::string_view kPageTail = "</div></body></html>";

std::string successPage() {
  return fmt::format(
      "{}<h2 style=\"color:#00e676\">Signed in successfully!</h2>"
      "<p style=\"color:#888\">You can close this tab and return to the Morvek Desktop App.</p>{}",
      kPageHead, kPageTail);
}

std::string failurePage(std::string_view message) {
  return fmt::format(
      "{}<h2>Sign-in failed</h2><p>{}</p><p style=\"color:#888\">You can close this tab.</p>{}",
      kPageHead, base::escapeHtml(message), kPageTail);
}

// What the callback handler hands to the waiting flow.
struct Callback {
  std::mutex mutex;  // guards every field below
  std::condition_variable_any changed;
  bool handled = false;  // the once-guard: only the first request counts
  bool done = false;     // the first request has been answered
  std::string token;
  std::optional<Error> error;
};

// The first value of `name` in the target's query, decoded as form values are ("+" is a
// space). httplib's own parameters keep "+" as it is.
std::string firstQueryValue(const std::string& target, std::string_view name) {
  const size_t queryStart = target.find('?');
  if (queryStart == std::string::npos) return "";
  std::string_view query = std::string_view(target).substr(queryStart + 1);
  query = query.substr(0, query.find('#'));
  while (!query.empty()) {
    const size_t end = std::min(query.find('&'), query.size());
    const std::string_view pair = query.substr(0, end);
    const size_t equals = pair.find('=');
    if (httplib::detail::decode_url(std::string(pair.substr(0, equals)), true) == name) {
      return equals == std::string_view::npos
                 ? ""
                 : httplib::detail::decode_url(std::string(pair.substr(equals + 1)), true);
    }
    query.remove_prefix(std::min(end + 1, query.size()));
  }
  return "";
}

void handleCallback(Callback& callback, const httplib::Request& request,
                    httplib::Response& response) {
  std::unique_lock lock(callback.mutex);
  if (callback.handled) {
    response.status = 200;  // a reload: an empty answer, the outcome stays
    return;
  }
  callback.handled = true;
  const std::string token = firstQueryValue(request.target, "token");
  if (token.empty()) {
    callback.error = Error("no token received from auth service");
    response.set_content(failurePage(callback.error->message()), "text/html; charset=utf-8");
  } else {
    callback.token = token;
    response.set_content(successPage(), "text/html; charset=utf-8");
  }
  response.status = 200;
  // httplib writes the answer after the handler returns; the server's shut-down waits for
  // that, so the page reaches the browser although the flow may go on already.
  callback.done = true;
  callback.changed.notify_all();
}

void routeCallback(httplib::Server& server, Callback& callback) {
  const auto handler = [&callback](const httplib::Request& request, httplib::Response& response) {
    handleCallback(callback, request, response);
  };
  server.Get("/callback", handler);
  server.Post("/callback", handler);
  server.Put("/callback", handler);
  server.Patch("/callback", handler);
  server.Delete("/callback", handler);
  server.Options("/callback", handler);
}

// A small server for a handful of requests that lets go of its connections quickly.
void configure(httplib::Server& server) {
  server.new_task_queue = [] { return new httplib::ThreadPool(2); };
  server.set_keep_alive_max_count(1);
  server.set_read_timeout(kShutdownGrace);
  server.set_write_timeout(kShutdownGrace);
  // No SO_REUSEPORT (httplib's default): the port must be ours alone.
  server.set_socket_options([](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
  });
}

}  // namespace

std::string loginURL(std::string_view baseURL, std::string_view provider,
                     std::string_view callbackURL) {
  const std::string handoff = "/auth/handoff?redirect_uri=" + base::queryEscape(callbackURL);
  return fmt::format("{}/auth/{}/login?return_to={}", baseURL, provider,
                     base::queryEscape(handoff));
}

base::Result<std::string> awaitBrowserSignIn(
    std::string_view baseURL, std::string_view provider,
    const std::function<void(const std::string&)>& openBrowser, std::chrono::milliseconds timeLimit,
    std::stop_token closing) {
  Callback callback;
  httplib::Server server;
  configure(server);
  routeCallback(server, callback);

  errno = 0;
  const int port = server.bind_to_any_port("127.0.0.1");
  if (port < 0) {
    const std::string cause = errno != 0 ? std::strerror(errno) : "no free port";
    return fail("start callback server", Error("listen tcp 127.0.0.1:0: " + cause));
  }
  std::thread serving([&server] {
    if (!server.listen_after_bind()) {
      log::Error("callback server error", {{"error", "the listener failed"}});
    }
  });
  // stop() ends only a loop that runs: wait for it (it starts at once; bounded anyway).
  for (int waited = 0; !server.is_running() && waited < 5000; ++waited) {
    std::this_thread::sleep_for(1ms);
  }

  const std::string callbackURL = fmt::format("http://127.0.0.1:{}/callback", port);
  openBrowser(loginURL(baseURL, provider, callbackURL));

  std::optional<Error> flowError;
  std::string token;
  {
    std::unique_lock lock(callback.mutex);
    const auto deadline = std::chrono::steady_clock::now() + timeLimit;
    const bool answered =
        callback.changed.wait_until(lock, closing, deadline, [&] { return callback.done; });
    if (answered) {
      flowError = callback.error;
      token = callback.token;
    } else if (closing.stop_requested()) {
      flowError = Error("sign-in cancelled: the program is closing");
    } else {
      flowError = Error("sign-in timed out \u2014 please try again");
    }
  }

  // Closes the listener; requests being answered finish within the read and write limits.
  server.stop();
  serving.join();

  if (flowError) return fail(*flowError);
  return token;
}

}  // namespace morvek::app
