#include "net/http_client.hpp"

#include <arpa/inet.h>
#include <fmt/core.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "testing/loopback_server.hpp"
#include "testing/scoped_env.hpp"

namespace morvek::app::net {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using base::testing::ScopedEnv;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// One loopback server for the whole suite. Handlers that stall wait on `release`, which
// every test ends by cancelling, so no test leaves a worker thread busy.
class TestServer {
 public:
  TestServer() = default;
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;
  // Stalled handlers are let go before the server stops and waits for them.
  ~TestServer() { releaseStalled(); }

  std::string url(std::string_view path) const { return server_.url(path); }

  void releaseStalled() {
    std::lock_guard guard(releaseMutex_);
    release_.cancel();
    release_ = base::CancelToken();
  }

 private:
  base::CancelToken stallToken() {
    std::lock_guard guard(releaseMutex_);
    return release_;
  }

  void addRoutes(httplib::Server& routes) {
    using httplib::Request;
    using httplib::Response;
    routes.Get("/hello", [](const Request&, Response& res) {
      res.set_header("X-Greeting", "  hi there  ");
      res.set_content("hello, world", "text/plain");
    });
    routes.Get("/missing", [](const Request&, Response& res) {
      res.status = 404;
      res.set_content("no such page", "text/plain");
    });
    const auto echo = [](const Request& req, Response& res) {
      res.set_header("X-Method", req.method);
      res.set_header("X-Trace", req.get_header_value("X-Trace"));
      res.set_header("X-Content-Type", req.get_header_value("Content-Type"));
      res.set_header("X-Content-Length", req.get_header_value("Content-Length"));
      res.set_header("X-Authorization", req.get_header_value("Authorization"));
      res.set_content(req.body, "application/octet-stream");
    };
    routes.Get("/echo", echo);
    routes.Post("/echo", echo);
    routes.Put("/echo", echo);
    routes.Patch("/echo", echo);
    routes.Delete("/echo", echo);
    // /hop/N redirects N times before answering.
    routes.Get(R"(/hop/(\d+))", [](const Request& req, Response& res) {
      const int left = std::stoi(req.matches[1]);
      if (left == 0) {
        res.set_content("arrived", "text/plain");
        return;
      }
      res.set_redirect("/hop/" + std::to_string(left - 1));
    });
    routes.Get("/cookies/redirect", [](const Request&, Response& res) {
      res.set_header("Set-Cookie", "hop=1");
      res.set_header("X-Hop", "yes");
      res.set_redirect("/cookies");
    });
    routes.Get("/cookies", [](const Request&, Response& res) {
      res.set_header("Set-Cookie", "a=1; Path=/");
      res.set_header("Set-Cookie", "b=2");
      res.set_content("", "text/plain");
    });
    routes.Get("/redirect/localhost", [this](const Request&, Response& res) {
      res.set_redirect("http://localhost:" + std::to_string(server_.port()) + "/echo");
    });
    routes.Get("/redirect/file",
               [](const Request&, Response& res) { res.set_redirect("file:///etc/passwd"); });
    // /bytes/N: N bytes with a Content-Length.
    routes.Get(R"(/bytes/(\d+))", [](const Request& req, Response& res) {
      res.set_content(std::string(std::stoul(req.matches[1]), 'b'), "application/octet-stream");
    });
    // /chunked/N: N bytes in 1000-byte chunks, without a length.
    routes.Get(R"(/chunked/(\d+))", [](const Request& req, Response& res) {
      const size_t total = std::stoul(req.matches[1]);
      res.set_chunked_content_provider(
          "application/octet-stream", [total](size_t offset, httplib::DataSink& sink) {
            if (offset >= total) {
              sink.done();
              return true;
            }
            const std::string chunk(std::min<size_t>(1000, total - offset), 'c');
            return sink.write(chunk.data(), chunk.size());
          });
    });
    // Promises 1000 bytes, sends 5 and closes the connection.
    routes.Get("/cut", [](const Request&, Response& res) {
      res.set_content_provider(1000, "text/plain",
                               [](size_t offset, size_t, httplib::DataSink& sink) {
                                 return offset == 0 && sink.write("first", 5);
                               });
    });
    routes.Get("/stall/headers", [this](const Request&, Response& res) {
      stallToken().sleepFor(10s);
      res.set_content("late", "text/plain");
    });
    routes.Get("/stall/body", [this](const Request&, Response& res) {
      res.set_chunked_content_provider("text/plain",
                                       [this](size_t offset, httplib::DataSink& sink) {
                                         if (offset > 0) stallToken().sleepFor(10s);
                                         if (offset > 0) {
                                           sink.done();
                                           return true;
                                         }
                                         return sink.write("first", 5);
                                       });
    });
    // /redirect/to?url=U redirects to U, directly or through a proxy.
    routes.Get(".*/redirect/to", [](const Request& req, Response& res) {
      res.set_redirect(req.get_param_value("url"));
    });
    // Reached directly, or through a proxy (then the path is the absolute URL).
    routes.Get(".*/proxied",
               [](const Request& req, Response& res) { res.set_content(req.path, "text/plain"); });
  }

  std::mutex releaseMutex_;  // guards release_
  base::CancelToken release_;
  base::testing::LoopbackServer server_{[this](httplib::Server& server) { addRoutes(server); }};
};

// A port on 127.0.0.1 that refuses connections: bound, never listening.
class RefusingPort {
 public:
  RefusingPort() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
  }
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;
  ~RefusingPort() { ::close(fd_); }

  int port = 0;

 private:
  int fd_;
};

std::chrono::milliseconds since(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

class HttpClientTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server = new TestServer(); }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }
  void TearDown() override { server->releaseStalled(); }

  static Request get(std::string_view path) { return Request{.url = server->url(path)}; }

  static TestServer* server;
};

TestServer* HttpClientTest::server = nullptr;

TEST_F(HttpClientTest, AnyStatusIsAResponse) {
  const auto hello = send(get("/hello"));
  ASSERT_TRUE(hello) << hello.error().message();
  EXPECT_EQ(hello->status, 200);
  EXPECT_EQ(hello->body, "hello, world");
  EXPECT_FALSE(hello->truncated);
  EXPECT_EQ(hello->effectiveUrl, server->url("/hello"));
  EXPECT_THAT(hello->headerValues("x-greeting"), ElementsAre("hi there"));
  EXPECT_THAT(hello->headerValues("Content-Type"), ElementsAre("text/plain"));

  const auto missing = send(get("/missing"));
  ASSERT_TRUE(missing) << missing.error().message();
  EXPECT_EQ(missing->status, 404);
  EXPECT_EQ(missing->body, "no such page");
}

TEST_F(HttpClientTest, SendsMethodBodyAndHeaders) {
  for (const char* method : {"POST", "PUT", "PATCH", "DELETE"}) {
    Request request = get("/echo");
    request.method = method;
    request.body = R"({"name":"demo","tags":["a b"]})";
    request.headers = {{"Content-Type", "application/json"}, {"X-Trace", "t-1"}};
    const auto response = send(request);
    ASSERT_TRUE(response) << method << ": " << response.error().message();
    EXPECT_EQ(response->status, 200) << method;
    EXPECT_THAT(response->headerValues("X-Method"), ElementsAre(method));
    EXPECT_EQ(response->body, request.body) << method;
    EXPECT_THAT(response->headerValues("X-Content-Type"), ElementsAre("application/json"));
    EXPECT_THAT(response->headerValues("X-Trace"), ElementsAre("t-1"));
  }

  // An empty POST still says so, and a body without a type is not labelled a form.
  Request empty = get("/echo");
  empty.method = "POST";
  const auto response = send(empty);
  ASSERT_TRUE(response) << response.error().message();
  EXPECT_THAT(response->headerValues("X-Method"), ElementsAre("POST"));
  EXPECT_THAT(response->headerValues("X-Content-Length"), ElementsAre("0"));
  EXPECT_THAT(response->headerValues("X-Content-Type"), ElementsAre(""));
}

TEST_F(HttpClientTest, FollowsUpToTheRedirectLimit) {
  for (const int hops : {3, 10}) {
    const auto response = send(get("/hop/" + std::to_string(hops)));
    ASSERT_TRUE(response) << hops << ": " << response.error().message();
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body, "arrived");
    EXPECT_EQ(response->effectiveUrl, server->url("/hop/0"));
  }

  const std::string url = server->url("/hop/11");
  const auto tooMany = send(Request{.url = url});
  ASSERT_FALSE(tooMany);
  EXPECT_EQ(tooMany.error().message(), "Get \"" + url + "\": stopped after 10 redirects");
}

TEST_F(HttpClientTest, HeadersAreThoseOfTheFinalResponse) {
  const auto response = send(get("/cookies/redirect"));
  ASSERT_TRUE(response) << response.error().message();
  EXPECT_THAT(response->headerValues("set-cookie"), ElementsAre("a=1; Path=/", "b=2"));
  EXPECT_TRUE(response->headerValues("X-Hop").empty());
  EXPECT_TRUE(response->headerValues("Location").empty());
}

TEST_F(HttpClientTest, CredentialsStayWithTheirHost) {
  Request request = get("/redirect/localhost");
  request.headers = {{"Authorization", "Bearer secret-token"}};
  const auto response = send(request);
  ASSERT_TRUE(response) << response.error().message();
  EXPECT_THAT(response->effectiveUrl, StartsWith("http://localhost:"));
  EXPECT_THAT(response->headerValues("X-Authorization"), ElementsAre(""));
}

TEST_F(HttpClientTest, BodyLimit) {
  struct Case {
    std::string path;
    size_t limit;
    std::string body;
    bool truncated;
  };
  const Case cases[] = {
      {"/chunked/200000", 10'000, std::string(10'000, 'c'), true},
      // Endless in effect: curl must stop reading, not drain the stream.
      {"/chunked/2000000000", 2'500, std::string(2'500, 'c'), true},
      {"/bytes/5000", 4'096, std::string(4'096, 'b'), true},
      {"/chunked/3000", 3'000, std::string(3'000, 'c'), false},
      {"/bytes/1000", 1'000, std::string(1'000, 'b'), false},
      {"/bytes/1000", 0, "", true},
  };
  for (const Case& c : cases) {
    Request request = get(c.path);
    request.maxBodyBytes = c.limit;
    const auto response = send(request);
    ASSERT_TRUE(response) << c.path << ": " << response.error().message();
    EXPECT_EQ(response->status, 200) << c.path;
    EXPECT_EQ(response->body, c.body) << c.path << " limit " << c.limit;
    EXPECT_EQ(response->truncated, c.truncated) << c.path << " limit " << c.limit;
  }
}

TEST_F(HttpClientTest, TimeLimitCoversTheWholeExchange) {
  struct Case {
    const char* path;
    const char* reason;
    const base::Error& sentinel;
  };
  for (const Case& c : {Case{"/stall/headers", "awaiting headers", ErrDeadlineExceeded},
                        Case{"/stall/body", "reading body", ErrReadingBody}}) {
    Request request = get(c.path);
    // Long enough for the headers to arrive on a busy machine, short against the stall.
    request.timeout = 1500ms;
    const auto start = Clock::now();
    const auto response = send(request);
    EXPECT_LT(since(start), 5s) << c.path;
    ASSERT_FALSE(response) << c.path;
    EXPECT_EQ(
        response.error().message(),
        fmt::format("Get \"{}\": context deadline exceeded (Client.Timeout exceeded while {})",
                    request.url, c.reason));
    EXPECT_TRUE(base::is(response.error(), c.sentinel)) << c.path;
  }
}

TEST_F(HttpClientTest, ABodyThatBreaksOffIsAReadingError) {
  const auto cut = send(get("/cut"));
  ASSERT_FALSE(cut);
  EXPECT_THAT(cut.error().message(), StartsWith("Get \"" + server->url("/cut") + "\": "));
  EXPECT_TRUE(base::is(cut.error(), ErrReadingBody)) << cut.error().message();

  // Failures before the answer are not.
  const RefusingPort refusing;
  const auto refused =
      send(Request{.url = "http://127.0.0.1:" + std::to_string(refusing.port) + "/x"});
  ASSERT_FALSE(refused);
  EXPECT_FALSE(base::is(refused.error(), ErrReadingBody)) << refused.error().message();
}

TEST_F(HttpClientTest, CancellationEndsTheExchange) {
  const base::CancelToken root;
  struct Case {
    const char* name;
    base::CancelToken token;
    bool cancelLater;
    const char* reason;
    const base::Error& sentinel;
  };
  const base::CancelToken already;
  already.cancel();
  const Case cases[] = {
      {"cancelled from another thread", base::CancelToken(), true, "context canceled", ErrCanceled},
      {"cancelled before the start", already, false, "context canceled", ErrCanceled},
      {"token deadline", root.withTimeout(300ms), false, "context deadline exceeded",
       ErrDeadlineExceeded},
  };
  for (const Case& c : cases) {
    Request request = get("/stall/headers");
    request.cancel = c.token;
    std::jthread canceller;
    if (c.cancelLater) {
      canceller = std::jthread([token = c.token] {
        std::this_thread::sleep_for(200ms);
        token.cancel();
      });
    }
    const auto start = Clock::now();
    const auto response = send(request);
    EXPECT_LT(since(start), 5s) << c.name;
    ASSERT_FALSE(response) << c.name;
    EXPECT_EQ(response.error().message(), fmt::format("Get \"{}\": {}", request.url, c.reason))
        << c.name;
    EXPECT_TRUE(base::is(response.error(), c.sentinel)) << c.name;
  }
}

TEST_F(HttpClientTest, TransportFailuresNameTheRequest) {
  const RefusingPort refusing;
  const std::string refused = "http://127.0.0.1:" + std::to_string(refusing.port) + "/x";
  const std::string withPassword =
      "http://user:hunter2@127.0.0.1:" + std::to_string(refusing.port) + "/x?token=hunter2";
  const std::string toFile = server->url("/redirect/file");
  const std::string echo = server->url("/echo");
  struct Case {
    Request request;
    std::string prefix;
    std::string reason;  // part of what follows the prefix
  };
  const Case cases[] = {
      {{.url = refused}, "Get \"" + refused + "\": ", "connect"},
      {{.method = "POST", .url = refused}, "Post \"" + refused + "\": ", "connect"},
      {{.url = withPassword}, "Get \"" + refused + "\": ", "connect"},
      {{.url = "file:///etc/passwd"}, "Get \"file:///etc/passwd\": ", "\"file\" not supported"},
      {{.url = toFile}, "Get \"" + toFile + "\": ", "\"file\" not supported"},
      {{.url = echo, .headers = {{"X-Trace", "a\r\nX-Injected: hunter2"}}},
       "Get \"" + echo + "\": ",
       "invalid header field value for \"X-Trace\""},
  };
  for (const Case& c : cases) {
    const auto response = send(c.request);
    ASSERT_FALSE(response) << c.request.url;
    const std::string& message = response.error().message();
    ASSERT_THAT(message, StartsWith(c.prefix));
    EXPECT_THAT(message.substr(c.prefix.size()), HasSubstr(c.reason));
    EXPECT_THAT(message, Not(HasSubstr("hunter2")));
    EXPECT_THAT(message, Not(HasSubstr("root:")));
  }
}

TEST_F(HttpClientTest, ProxyFromTheEnvironmentExceptForLoopback) {
  const std::string proxy = server->url("");
  const ScopedEnv httpProxy("http_proxy", proxy);
  const ScopedEnv noProxy("no_proxy", std::nullopt);
  const ScopedEnv noProxyUpper("NO_PROXY", std::nullopt);

  // Nothing resolves this name: only the proxy can answer for it.
  const auto proxied = send(Request{.url = "http://morvek-test.invalid/proxied"});
  ASSERT_TRUE(proxied) << proxied.error().message();
  EXPECT_EQ(proxied->body, "http://morvek-test.invalid/proxied");

  const auto direct = send(get("/proxied"));
  ASSERT_TRUE(direct) << direct.error().message();
  EXPECT_EQ(direct->body, "/proxied");

  const ScopedEnv excluded("no_proxy", "morvek-test.invalid");
  EXPECT_FALSE(send(Request{.url = "http://morvek-test.invalid/proxied", .timeout = 3s}));
}

TEST_F(HttpClientTest, PublicAddressesOnlyRefusesLoopbackByAddressOrName) {
  const std::string literal = server->url("/hello");
  const std::string byName = "http://localhost:" + literal.substr(literal.rfind(':') + 1);
  for (const std::string& url : {literal, byName}) {
    const auto response = send(Request{.url = url, .publicAddressesOnly = true});
    ASSERT_FALSE(response) << url;
    const std::string& message = response.error().message();
    EXPECT_TRUE(base::is(response.error(), ErrAddressNotPublic)) << message;
    EXPECT_THAT(message, StartsWith("Get \"" + url + "\": refusing to connect to "));
    EXPECT_THAT(message, ::testing::EndsWith(": not a public address"));
  }
}

TEST_F(HttpClientTest, PublicAddressesOnlyCoversRedirectsButLetsTheProxyBe) {
  base::testing::LoopbackServer elsewhere([](httplib::Server& routes) {
    routes.Get("/hello", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("elsewhere", "text/plain");
    });
  });
  const ScopedEnv httpProxy("http_proxy", server->url(""));
  const ScopedEnv noProxy("no_proxy", std::nullopt);
  const ScopedEnv noProxyUpper("NO_PROXY", std::nullopt);
  // Through the proxy (on loopback), which answers with a redirect to a loopback address
  // that libcurl then connects to itself.
  Request redirected{.url =
                         "http://morvek-test.invalid/redirect/to?url=" + elsewhere.url("/hello")};

  const auto followed = send(redirected);
  ASSERT_TRUE(followed) << followed.error().message();
  EXPECT_EQ(followed->body, "elsewhere");

  redirected.publicAddressesOnly = true;
  const auto refused = send(redirected);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(base::is(refused.error(), ErrAddressNotPublic)) << refused.error().message();
  EXPECT_THAT(refused.error().message(),
              HasSubstr("refusing to connect to 127.0.0.1: not a public address"));

  const auto proxied =
      send(Request{.url = "http://morvek-test.invalid/proxied", .publicAddressesOnly = true});
  ASSERT_TRUE(proxied) << proxied.error().message();
  EXPECT_EQ(proxied->body, "http://morvek-test.invalid/proxied");
}

TEST_F(HttpClientTest, ManyThreadsAtOnce) {
  std::atomic<int> succeeded{0};
  {
    std::vector<std::jthread> workers;
    for (int worker = 0; worker < 6; ++worker) {
      workers.emplace_back([&succeeded] {
        for (int round = 0; round < 5; ++round) {
          const auto response = send(get("/hello"));
          if (response && response->body == "hello, world") ++succeeded;
        }
      });
    }
  }
  EXPECT_EQ(succeeded.load(), 30);
}

}  // namespace
}  // namespace morvek::app::net
