/*
 * Tests the browser sign-in flow over real loopback sockets, with the test itself playing the
 * browser. A flow runs on its own thread and hands its login page's address to a callback that
 * only records it. The set-up waits for that address, reads the listener's port out of it, and the
 * tests then send requests to that port. The flow ends by a callback request, its time limit or a
 * stop request, and its result is taken from a future. The address is shared between the two
 * threads under a mutex.
 */
#include "core/sign_in_flow.hpp"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <mutex>
#include <optional>

#include "core/app_options.hpp"
#include "support/text.hpp"
#include "testing/eventually.hpp"

namespace morvek::app {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

TEST(SignInFlowTest, LoginURLEscapesTheCallbackTwice) {
  // The hand-off path is escaped once, so its "/" is "%2F". The callback inside it is escaped
  // twice: ":" becomes "%3A", whose "%" then becomes "%25", giving "%253A".
  EXPECT_EQ(loginURL("https://platform.example", "google", "http://127.0.0.1:41234/callback"),
            "https://platform.example/auth/google/login?return_to="
            "%2Fauth%2Fhandoff%3Fredirect_uri%3Dhttp%253A%252F%252F127.0.0.1%253A41234"
            "%252Fcallback");
  // Escaping works on bytes, not characters: the two UTF-8 bytes of the accented letter give two
  // escapes.
  const struct {
    std::string text, escaped;
  } cases[] = {
      {"AZaz09-_.~", "AZaz09-_.~"}, {"a b", "a+b"}, {"a+b/c?d=e&f", "a%2Bb%2Fc%3Fd%3De%26f"},
      {"\xC3\xA9", "%C3%A9"},       {"%", "%25"},
  };
  for (const auto& c : cases) EXPECT_EQ(base::queryEscape(c.text), c.escaped) << c.text;
}

// A flow running on its own thread, with what it asked the browser to open.
class RunningFlow {
 public:
  explicit RunningFlow(std::chrono::milliseconds timeLimit = AppOptions{}.signInTimeLimit) {
    // The async policy matters: a deferred task would not start until someone waited on the
    // future, and the wait below would run out.
    outcome_ = std::async(std::launch::async, [this, timeLimit] {
      return awaitBrowserSignIn(
          "https://platform.example", "google",
          [this](const std::string& url) {
            std::lock_guard guard(mutex_);
            opened_ = url;
          },
          timeLimit, stop_.get_token());
    });
    const bool opened = base::testing::eventually(
        [this] {
          std::lock_guard guard(mutex_);
          return opened_.has_value();
        },
        10s);
    // The port is between the callback host's escaped ":" and the escaped "/callback".
    const std::string marker = "127.0.0.1%253A";
    // Read without the mutex: the flow opens one page, and having seen it under the lock orders
    // that write before this read.
    const size_t portStart = opened ? opened_->find(marker) : std::string::npos;
    if (portStart != std::string::npos) {
      // atoi stops at the first non-digit, so "41234%252Fcallback" gives 41234.
      port_ = std::atoi(opened_->c_str() + portStart + marker.size());
    }
    // A constructor that throws gets no destructor call, so the flow is stopped and waited for
    // here.
    if (port_ <= 0) {
      stop_.request_stop();  // the flow must not outlive the failed set-up
      outcome_.wait();
      throw std::runtime_error("the flow opened no login page with a callback port");
    }
  }
  // Stopping first keeps a test that ends early from waiting out the time limit. The future is no
  // longer valid once outcome() has taken the result.
  ~RunningFlow() {
    stop_.request_stop();
    if (outcome_.valid()) outcome_.wait();
  }

  int port() const { return port_; }
  httplib::Client client() const {
    httplib::Client client("127.0.0.1", port_);
    client.set_connection_timeout(5s);
    client.set_read_timeout(10s);
    client.set_url_encode(false);  // targets are sent as written
    return client;
  }
  void cancel() { stop_.request_stop(); }
  // The flow's outcome, or an error when it has not ended within 15 s.
  base::Result<std::string> outcome() {
    if (outcome_.wait_for(15s) != std::future_status::ready) {
      return base::fail("the flow did not end");
    }
    // get() empties the future, so outcome() can deliver a result only once per flow.
    return outcome_.get();
  }

 private:
  std::mutex mutex_;  // guards opened_
  std::optional<std::string> opened_;
  int port_ = 0;
  std::stop_source stop_;
  // Declared last and so destroyed first: the task uses the members above through `this`.
  std::future<base::Result<std::string>> outcome_;
};

// A connection to the listener, accepted before the callback, whose request is sent later:
// a browser reload racing the first answer.
class LateRequest {
 public:
  explicit LateRequest(int port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A failed connection is only remembered; send() then answers with an empty string, which
    // fails the test's checks.
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~LateRequest() { ::close(fd_); }
  // Sends the request and returns the whole answer (the server closes after one).
  std::string send(const std::string& request) {
    if (!connected_) return "";
    (void)!::write(fd_, request.data(), request.size());
    // Bounds the read loop below: a server that neither answers nor closes makes read() fail after
    // 10 s instead of hanging the test.
    timeval limit{.tv_sec = 10, .tv_usec = 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    std::string answer;
    char buffer[1024];
    ssize_t got;
    while ((got = ::read(fd_, buffer, sizeof buffer)) > 0) answer.append(buffer, got);
    return answer;
  }

 private:
  int fd_;
  bool connected_ = false;
};

bool portAcceptsConnections(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool accepted = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return accepted;
}

TEST(SignInFlowTest, TheFirstCallbackEndsTheFlowWithItsToken) {
  RunningFlow flow;
  EXPECT_EQ(flow.client().Get("/other")->status, 404);  // the flow keeps waiting
  EXPECT_EQ(flow.client().Get("/callback/x")->status, 404);
  // Connects before the callback is sent, because the flow closes its listener after the first
  // answer and a new connection would then be refused.
  LateRequest reload(flow.port());

  // "%2B" decodes to "+" and a bare "+" to a space, so the two must come out different.
  auto page = flow.client().Get("/callback?token=st_a%2Bb+c");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_THAT(page->body, HasSubstr("<h2 style=\"color:#00e676\">Signed in successfully!</h2>"));
  EXPECT_THAT(page->body,
              HasSubstr("You can close this tab and return to the Morvek Desktop App."));
  // Self-contained: nothing runs and nothing is fetched.
  EXPECT_THAT(page->body, Not(HasSubstr("<script")));
  EXPECT_THAT(page->body, Not(HasSubstr("src=")));
  EXPECT_THAT(page->body, Not(HasSubstr("href=")));
  EXPECT_THAT(page->body, Not(HasSubstr("url(")));

  // Carries another token to show that a second callback neither replaces the first one's outcome
  // nor gets a page.
  const std::string second = reload.send("GET /callback?token=other HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_THAT(second, StartsWith("HTTP/1.1 200 OK\r\n"));
  EXPECT_THAT(second, HasSubstr("Content-Length: 0\r\n"));

  auto token = flow.outcome();
  ASSERT_TRUE(token) << token.error().message();
  EXPECT_EQ(*token, "st_a+b c");  // decoded as a query value
  EXPECT_FALSE(portAcceptsConnections(flow.port()));
}

TEST(SignInFlowTest, ACallbackWithoutATokenFails) {
  // No query, an empty value and a different parameter all read as an empty token.
  for (const std::string target : {"/callback", "/callback?token=", "/callback?other=1"}) {
    SCOPED_TRACE(target);
    RunningFlow flow;
    auto page = flow.client().Post(target.c_str(), "", "text/plain");  // any method
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_THAT(page->body, HasSubstr("<h2>Sign-in failed</h2>"));
    EXPECT_THAT(page->body, HasSubstr("<p>no token received from auth service</p>"));
    EXPECT_THAT(page->body, HasSubstr("<p style=\"color:#888\">You can close this tab.</p>"));
    auto outcome = flow.outcome();
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().message(), "no token received from auth service");
  }
}

TEST(SignInFlowTest, GivesUpAtTheTimeLimitOrWhenTheProgramCloses) {
  EXPECT_EQ(AppOptions{}.signInTimeLimit, std::chrono::minutes(5));  // the program's own
  {
    // The limit starts counting after the page is opened, and the recorded address outlasts the
    // flow, so set-up finds the port even with so short a limit.
    RunningFlow flow(300ms);
    auto outcome = flow.outcome();
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().message(), "sign-in timed out \u2014 please try again");
    EXPECT_FALSE(portAcceptsConnections(flow.port()));
  }

  // Keeps the default limit of minutes, so within the 15 s that outcome() waits only the stop
  // request can end this flow.
  RunningFlow closing;
  closing.cancel();
  auto outcome = closing.outcome();
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().message(), "sign-in cancelled: the program is closing");
}

}  // namespace
}  // namespace morvek::app
