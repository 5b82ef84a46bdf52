/*
 * Exercises the auth client end to end over real loopback HTTP, with nothing mocked inside the
 * client. A test sets a canned answer or a responder on the loopback server, calls an operation,
 * then checks either the returned value or error text, or the request the server recorded. The
 * handler runs on the server's side while the test thread sets answers and reads records, so the
 * recorded requests and the current responder share one mutex. A bound but silent port gives the
 * unreachable case, and a table of all client operations lets the error tests run over them by
 * name. The last test needs no server and checks how the record types are written as JSON and read
 * back.
 */
#include "authclient/auth_client.hpp"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

#include "testing/loopback_server.hpp"

namespace morvek::app {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// What the server saw of one request.
struct Recorded {
  std::string method;
  std::string target;  // as sent, still percent-encoded
  std::string path;    // decoded by the server
  std::string body;
  // One entry per Cookie header received, so a second header shows up as a second element instead
  // of overwriting the first.
  std::vector<std::string> cookies;
  std::vector<std::string> authorizations;
  // Stays nullopt when the request had no Content-Type, which keeps an absent header distinct from
  // an empty one.
  std::optional<std::string> contentType;
  std::set<std::string> headerNames;  // those the client chose (not Host, Accept, ...)
};

// What the server sends back. The defaults give a 200 with no body and no cookies, so a test names
// only the parts that matter to it.
struct Answer {
  int status = 200;
  std::string body;
  std::vector<std::string> setCookies;
};

// A stand-in for the platform on 127.0.0.1: records every request and answers with what
// the test's responder returns.
class PlatformServer {
 public:
  using Responder = std::function<Answer(const httplib::Request&)>;

  // The answer stays in force until the next answer() or respond(); every request gets its own
  // copy of it.
  void answer(Answer fixed) {
    respond([fixed = std::move(fixed)](const httplib::Request&) { return fixed; });
  }
  // Takes effect for requests that reach the handler afterwards. One already being handled keeps
  // the responder it copied.
  void respond(Responder responder) {
    std::lock_guard guard(mutex_);
    responder_ = std::move(responder);
  }
  std::vector<Recorded> requests() {
    std::lock_guard guard(mutex_);
    return requests_;
  }
  // With nothing recorded this gives an empty Recorded, so a test that expected a request fails on
  // its comparisons and back() is not called on an empty vector.
  Recorded last() {
    std::lock_guard guard(mutex_);
    return requests_.empty() ? Recorded{} : requests_.back();
  }
  std::string url() const { return server_.url(); }

 private:
  void routes(httplib::Server& server) {
    const auto handle = [this](const httplib::Request& request, httplib::Response& response) {
      Responder responder;
      {
        // Recording and picking the responder happen under one lock, before the answer goes out,
        // so once a client call has returned its request is visible to last(). The responder
        // itself runs after the lock is released: concurrent requests do not wait for each other
        // there, and a responder may use this object without deadlock.
        std::lock_guard guard(mutex_);
        requests_.push_back(record(request));
        responder = responder_;
      }
      const Answer answer = responder(request);
      response.status = answer.status;
      // set_header adds an entry and does not replace an earlier one, so several cookies go out as
      // separate Set-Cookie headers, in the order given.
      for (const std::string& cookie : answer.setCookies) response.set_header("Set-Cookie", cookie);
      if (!answer.body.empty()) response.set_content(answer.body, "application/json");
    };
    // The pattern matches every path, so a wrong path is still recorded and answered. The mistake
    // then shows up in the comparison of targets and not as a 404.
    server.Get(".*", handle);
    server.Post(".*", handle);
    server.Put(".*", handle);
    server.Delete(".*", handle);
  }

  static Recorded record(const httplib::Request& request) {
    Recorded seen{.method = request.method,
                  .target = request.target,
                  .path = request.path,
                  .body = request.body};
    // Host, Accept and Content-Length come with any exchange, and the address and port names are
    // entries that httplib's server adds itself. Whatever is not listed counts as the client's
    // choice: a User-Agent, for example, would break the test that expects Cookie alone. Names are
    // compared by exact spelling.
    static const std::set<std::string> kTransport = {"Host",        "Accept",      "Content-Length",
                                                     "REMOTE_ADDR", "REMOTE_PORT", "LOCAL_ADDR",
                                                     "LOCAL_PORT"};
    for (const auto& [name, value] : request.headers) {
      if (!kTransport.contains(name)) seen.headerNames.insert(name);
      if (name == "Cookie") seen.cookies.push_back(value);
      if (name == "Authorization") seen.authorizations.push_back(value);
      if (name == "Content-Type") seen.contentType = value;
    }
    return seen;
  }

  std::mutex mutex_;  // guards requests_, responder_
  std::vector<Recorded> requests_;
  // An empty object decodes as a success wherever 200 is the expected status. CreateAPIToken wants
  // 201 and SwitchOrg wants a cookie, so those two report an error under this default.
  Responder responder_ = [](const httplib::Request&) { return Answer{.body = "{}"}; };
  // Must stay the last member. Its handler uses the mutex, the records and the responder, which
  // are therefore built before the server and destroyed after it.
  base::testing::LoopbackServer server_{[this](httplib::Server& server) { routes(server); }};
};

// A loopback port that refuses connections: bound, never listening.
class ClosedPort {
 public:
  // Port 0, left by the zeroed address, asks the system for any free port. Keeping the socket
  // bound stops another process from taking that port, and as listen() is never called, a
  // connection to it is refused.
  ClosedPort() : socket_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    // getsockname reads the buffer size from this and overwrites the address, which is how the
    // port chosen by the system becomes known.
    socklen_t length = sizeof address;
    ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  // Gives the port back, so the object has to outlive every call made to its url().
  ~ClosedPort() { ::close(socket_); }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  int socket_;
  int port_ = 0;
};

// Reduces any Result, including Result<void>, to one comparable string. The success marker is not
// an empty string, so a success cannot be mistaken for an error with an empty message.
template <typename T>
std::string errorText(const Result<T>& result) {
  return result ? std::string("<success>") : result.error().message();
}

// Each operation, called with a fixed token, reduced to its error text.
using Operation = std::function<std::string(const AuthClient&, const std::string& token)>;

// The static vector is built once and returned by reference. Callers rely on that: they take
// begin() and end() from two separate calls, and keep references to entries.
const std::vector<std::pair<std::string, Operation>>& allOperations() {
  static const std::vector<std::pair<std::string, Operation>> operations = {
      {"ValidateToken",
       [](const AuthClient& c, const std::string& t) { return errorText(c.ValidateToken(t)); }},
      {"ListAPITokens",
       [](const AuthClient& c, const std::string& t) { return errorText(c.ListAPITokens(t)); }},
      {"CreateAPIToken",
       [](const AuthClient& c, const std::string& t) {
         return errorText(c.CreateAPIToken(t, 1700000000));
       }},
      {"DeleteAPIToken",
       [](const AuthClient& c, const std::string& t) {
         return errorText(c.DeleteAPIToken(t, "tok_1"));
       }},
      {"GetPortalContext",
       [](const AuthClient& c, const std::string& t) { return errorText(c.GetPortalContext(t)); }},
      {"GetThemePreference",
       [](const AuthClient& c, const std::string& t) {
         return errorText(c.GetThemePreference(t));
       }},
      {"SetThemePreference",
       [](const AuthClient& c, const std::string& t) {
         return errorText(c.SetThemePreference(t, "dark"));
       }},
      {"SwitchOrg", [](const AuthClient& c,
                       const std::string& t) { return errorText(c.SwitchOrg(t, "org_2")); }},
  };
  return operations;
}

// Results are discarded on purpose, because the server's default answer is not a success for every
// operation; only the recorded request is checked. A new operation needs a row here with its exact
// target and body.
TEST(AuthClientTest, SendsEachOperationAsThePlatformExpects) {
  PlatformServer server;
  const AuthClient client(server.url());
  struct Case {
    std::string name;
    std::function<void()> call;
    std::string method;
    std::string target;
    std::string body;  // empty: no body and no Content-Type
  };
  const std::vector<Case> cases = {
      {"ValidateToken", [&] { (void)client.ValidateToken("tok-1"); }, "GET", "/auth/me", ""},
      {"ListAPITokens", [&] { (void)client.ListAPITokens("tok-1"); }, "GET",
       "/api/auth/v1/tokens/mine", ""},
      {"CreateAPIToken with expiry", [&] { (void)client.CreateAPIToken("tok-1", 1767225600); },
       "POST", "/api/auth/v1/tokens", R"({"expires_at":1767225600})"},
      {"CreateAPIToken without expiry", [&] { (void)client.CreateAPIToken("tok-1", std::nullopt); },
       "POST", "/api/auth/v1/tokens", "{}"},
      {"DeleteAPIToken", [&] { (void)client.DeleteAPIToken("tok-1", "tok_abc-123"); }, "DELETE",
       "/api/auth/v1/tokens/tok_abc-123", ""},
      {"GetPortalContext", [&] { (void)client.GetPortalContext("tok-1"); }, "GET",
       "/api/auth/v1/portal/context", ""},
      {"GetThemePreference", [&] { (void)client.GetThemePreference("tok-1"); }, "GET",
       "/api/auth/v1/portal/profile", ""},
      {"SetThemePreference", [&] { (void)client.SetThemePreference("tok-1", "da\"rk"); }, "PUT",
       "/api/auth/v1/portal/profile/theme", R"({"theme":"da\"rk"})"},
      {"SwitchOrg", [&] { (void)client.SwitchOrg("tok-1", "org_2"); }, "POST", "/auth/switch-org",
       R"({"organization_id":"org_2"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.call();
    const Recorded seen = server.last();
    EXPECT_EQ(seen.method, c.method);
    EXPECT_EQ(seen.target, c.target);
    // Exactly one Cookie header with exactly this value; an extra cookie or a second header fails.
    EXPECT_THAT(seen.cookies, ::testing::ElementsAre("auth_token=tok-1"));
    EXPECT_TRUE(seen.authorizations.empty());
    EXPECT_EQ(seen.body, c.body);
    if (c.body.empty()) {
      EXPECT_EQ(seen.contentType, std::nullopt);
      // The whole set is compared, so any additional header the client starts to send fails here
      // as well.
      EXPECT_EQ(seen.headerNames, std::set<std::string>{"Cookie"});
    } else {
      EXPECT_EQ(seen.contentType, "application/json");
      EXPECT_EQ(seen.headerNames, (std::set<std::string>{"Cookie", "Content-Type"}));
    }
  }
  // One request per case: a retry or an additional round trip inside an operation would raise the
  // count.
  EXPECT_EQ(server.requests().size(), cases.size());
}

// An empty token still sends the cookie, with an empty value. In "abc; admin=1" the semicolon and
// the space are dropped but "=" is a legal cookie byte, which leaves "abcadmin=1" as a single
// value.
TEST(AuthClientTest, TokenIsAlwaysExactlyOneCookie) {
  PlatformServer server;
  const AuthClient client(server.url());
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "auth_token="},
      {"eyJhbGciOi.J9x-_~", "auth_token=eyJhbGciOi.J9x-_~"},
      // Separators would start a second cookie; they are dropped.
      {"abc; admin=1", "auth_token=abcadmin=1"},
      {"q\"u\\o,te", "auth_token=quote"},
  };
  for (const auto& [token, header] : cases) {
    SCOPED_TRACE(token);
    ASSERT_TRUE(client.ValidateToken(token));
    EXPECT_THAT(server.last().cookies, ::testing::ElementsAre(header));
  }
}

// Each answer holds something beyond the plain case: an unknown key, a list entry with keys left
// out, a negative expiry, a membership without an organization. None of these may turn a success
// into an error.
TEST(AuthClientTest, DecodesSuccessAnswers) {
  PlatformServer server;
  const AuthClient client(server.url());

  server.answer({.body = R"({"user_id":"u1","email":"a@b.c","name":"Ada","organization_id":"o1",
                             "org_role":"owner","extra":{"ignored":true}})"});
  auto user = client.ValidateToken("t");
  ASSERT_TRUE(user) << user.error().message();
  EXPECT_EQ(user->UserID, "u1");
  EXPECT_EQ(user->Email, "a@b.c");
  EXPECT_EQ(user->Name, "Ada");
  EXPECT_EQ(user->OrganizationID, "o1");
  EXPECT_EQ(user->OrgRole, "owner");

  server.answer({.body = R"({"tokens":[
      {"id":"k1","user_id":"u1","expires_at":1767225600,"is_expired":true},
      {"id":"k2","expires_at":-1}]})"});
  auto tokens = client.ListAPITokens("t");
  ASSERT_TRUE(tokens) << tokens.error().message();
  ASSERT_EQ(tokens->size(), 2u);
  EXPECT_EQ((*tokens)[0].ID, "k1");
  EXPECT_EQ((*tokens)[0].Token, "");
  EXPECT_EQ((*tokens)[0].UserID, "u1");
  EXPECT_EQ((*tokens)[0].ExpiresAt, 1767225600);
  EXPECT_TRUE((*tokens)[0].IsExpired);
  EXPECT_EQ((*tokens)[1].ID, "k2");
  EXPECT_EQ((*tokens)[1].ExpiresAt, -1);
  EXPECT_FALSE((*tokens)[1].IsExpired);

  // 201 has to be set here, since CreateAPIToken treats the default 200 as a failure.
  server.answer(
      {.status = 201, .body = R"({"api_token":{"id":"k3","token":"mvk_secret","user_id":"u1",
                             "expires_at":9007199254740993,"is_expired":false}})"});
  auto created = client.CreateAPIToken("t", std::nullopt);
  ASSERT_TRUE(created) << created.error().message();
  EXPECT_EQ(created->ID, "k3");
  EXPECT_EQ(created->Token, "mvk_secret");
  // This is 2^53 + 1, which a double cannot hold: a detour through floating point would give
  // 9007199254740992. The check proves that expiries stay integers all the way.
  EXPECT_EQ(created->ExpiresAt, 9007199254740993);

  server.answer({.body = R"({"user":{"id":"u1","name":"Ada","email":"a@b.c"},
      "memberships":[{"organization":{"id":"o1","name":"Acme","slug":"acme","org_type":"team"},
                      "role":"admin"},
                     {"role":"member"}],
      "default_org_id":"o1"})"});
  auto portal = client.GetPortalContext("t");
  ASSERT_TRUE(portal) << portal.error().message();
  EXPECT_EQ(portal->User.ID, "u1");
  EXPECT_EQ(portal->User.Name, "Ada");
  EXPECT_EQ(portal->User.Email, "a@b.c");
  ASSERT_EQ(portal->Memberships.size(), 2u);
  EXPECT_EQ(portal->Memberships[0].Organization.Slug, "acme");
  EXPECT_EQ(portal->Memberships[0].Organization.OrgType, "team");
  EXPECT_EQ(portal->Memberships[0].Role, "admin");
  EXPECT_EQ(portal->Memberships[1].Organization.ID, "");
  EXPECT_EQ(portal->Memberships[1].Role, "member");
  EXPECT_EQ(portal->DefaultOrgID, "o1");

  server.answer({.body = R"({"theme_preference":"dark","display_name":"Ada"})"});
  // The fallback text keeps a failed call apart from an empty theme, which is a valid result.
  EXPECT_EQ(client.GetThemePreference("t").value_or("<error>"), "dark");
}

TEST(AuthClientTest, MissingOrNullKeysReadAsEmpty) {
  PlatformServer server;
  const AuthClient client(server.url());

  server.answer({.body = R"({"email":null})"});
  auto user = client.ValidateToken("t");
  ASSERT_TRUE(user) << user.error().message();
  EXPECT_EQ(user->UserID, "");
  EXPECT_EQ(user->Email, "");

  // An absent list and a null list take the same path: envelopeMember returns nullptr for both,
  // and the result stays an empty vector.
  for (const std::string body : {"{}", R"({"tokens":null})"}) {
    server.answer({.body = body});
    auto tokens = client.ListAPITokens("t");
    ASSERT_TRUE(tokens) << tokens.error().message();
    EXPECT_TRUE(tokens->empty()) << body;
  }

  // An empty object inside the list is still a token. It yields one entry with default fields and
  // is not skipped.
  server.answer({.body = R"({"tokens":[{}]})"});
  auto bare = client.ListAPITokens("t");
  ASSERT_TRUE(bare);
  ASSERT_EQ(bare->size(), 1u);
  EXPECT_EQ((*bare)[0].ExpiresAt, 0);
  EXPECT_FALSE((*bare)[0].IsExpired);

  server.answer({.body = R"({"memberships":null})"});
  auto portal = client.GetPortalContext("t");
  ASSERT_TRUE(portal) << portal.error().message();
  EXPECT_EQ(portal->User.ID, "");
  EXPECT_TRUE(portal->Memberships.empty());

  server.answer({.body = "{}"});
  EXPECT_EQ(client.GetThemePreference("t").value_or("<error>"), "");
}

// Pins the exact text, and with it which operations append the answer's body. Those that do keep
// the ": " even for an empty body, as the DELETE answered with 204 shows. A 2xx status is not
// enough: ValidateToken refuses 201 because its list of success statuses holds only 200.
TEST(AuthClientTest, StatusErrors) {
  PlatformServer server;
  const AuthClient client(server.url());
  struct Case {
    std::string operation;
    Answer answer;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"ValidateToken", {.status = 401, .body = "expired"}, "authentication failed (status 401)"},
      {"ValidateToken", {.status = 201, .body = "{}"}, "authentication failed (status 201)"},
      {"ListAPITokens", {.status = 500, .body = "oops"}, "failed to list tokens (status 500)"},
      // 201 is the only success: a 200, even with a token in it, is refused with its body.
      {"CreateAPIToken",
       {.status = 200, .body = R"({"api_token":{"id":"k"}})"},
       R"(failed to create token (status 200): {"api_token":{"id":"k"}})"},
      {"CreateAPIToken",
       {.status = 400, .body = "expiry in the past"},
       "failed to create token (status 400): expiry in the past"},
      {"DeleteAPIToken",
       {.status = 404, .body = "no such token"},
       "failed to delete token (status 404): no such token"},
      {"DeleteAPIToken", {.status = 204}, "failed to delete token (status 204): "},
      {"GetPortalContext",
       {.status = 403, .body = "{}"},
       "failed to get portal context (status 403)"},
      {"GetThemePreference",
       {.status = 502, .body = "not json"},
       "failed to get profile (status 502)"},
      {"SetThemePreference",
       {.status = 422, .body = "unknown theme"},
       "set theme failed (status 422): unknown theme"},
      {"SwitchOrg",
       {.status = 403, .body = "not a member"},
       "switch org failed (status 403): not a member"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.operation + " " + std::to_string(c.answer.status));
    server.answer(c.answer);
    // The name in a case must match an entry of allOperations() exactly, because the iterator is
    // dereferenced straight away. The reference stays valid since the table is static.
    const auto& operation =
        std::find_if(allOperations().begin(), allOperations().end(), [&](const auto& entry) {
          return entry.first == c.operation;
        })->second;
    EXPECT_EQ(operation(client, "t"), c.expected);
  }
}

// Operations that decode no body must accept an answer without one. DeleteAPIToken is called only
// under the 200 answer, as 204 is an error for it, while SendFeedback takes the whole 2xx range.
TEST(AuthClientTest, SuccessStatusesWithoutBody) {
  PlatformServer server;
  const AuthClient client(server.url());
  server.answer({.status = 204});
  EXPECT_TRUE(client.SetThemePreference("t", "light"));
  server.answer({.status = 200});
  EXPECT_TRUE(client.SetThemePreference("t", "light"));
  EXPECT_TRUE(client.DeleteAPIToken("t", "k1"));
  for (const int status : {200, 201, 202, 204}) {
    server.answer({.status = status});
    EXPECT_TRUE(SendFeedback(server.url(), "mvk_api", "hi")) << status;
  }
}

TEST(AuthClientTest, SwitchOrgTakesTheFirstNonEmptyAuthCookie) {
  PlatformServer server;
  const AuthClient client(server.url());
  struct Case {
    std::vector<std::string> setCookies;
    std::string expected;  // the token, or the error text
  };
  const std::string kNone = "no auth_token cookie in switch-org response";
  // For the row with spaces, the header is cut at ";", split at "=", trimmed on both sides, and
  // then loses its quotes, which leaves quoted. In the row of near misses, one has no "=", one has
  // no name, and the others differ in name or letter case, so only the last header counts. A pair
  // of quotes around nothing is an empty value and is passed over.
  const std::vector<Case> cases = {
      {{"auth_token=; Path=/; Max-Age=0", "auth_token=second; Path=/; HttpOnly"}, "second"},
      {{"auth_token=first", "auth_token=second"}, "first"},
      {{"auth_token = \"quoted\" ; Path=/"}, "quoted"},
      {{"auth_token", "=orphan", "auth_tokens=near", "Auth_Token=case", "session=x",
        "auth_token=real; Secure"},
       "real"},
      {{"auth_token=\"\""}, kNone},
      // Malformed cookies are skipped: values with a space, comma, quote, backslash, control
      // or non-ASCII byte, or an unterminated quote.
      {{"auth_token=two words", "auth_token=a,b", "auth_token=a\"b", "auth_token=a\\b",
        "auth_token=\"open", "auth_token=tab\there", "auth_token=caf\xC3\xA9",
        "auth_token=well-formed"},
       "well-formed"},
      {{"auth_token=two words"}, kNone},
      {{"session=x; Path=/"}, kNone},
      {{}, kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.setCookies));
    // The body is irrelevant to SwitchOrg, which takes the new token from the headers alone.
    server.answer({.body = R"({"ok":true})", .setCookies = c.setCookies});
    auto switched = client.SwitchOrg("t", "org_2");
    EXPECT_EQ(switched ? *switched : switched.error().message(), c.expected);
  }
}

// A slash inside the id must not open a new segment, and "?" or "#" must not end the path.
// Multi-byte text is escaped byte by byte, so the two bytes of é become %C3%A9.
TEST(AuthClientTest, DeleteSendsTheIdAsOnePathSegment) {
  PlatformServer server;
  const AuthClient client(server.url());
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"tok_abc-123", "tok_abc-123"},
      {"a/b?c#d%e", "a%2Fb%3Fc%23d%25e"},
      {"../admin", "..%2Fadmin"},
      {"..", "%2E%2E"},
      {".", "%2E"},
      {"x y\tz", "x%20y%09z"},
      {"caf\xc3\xa9", "caf%C3%A9"},
      {"a:b@c!$&'()*+,;=~.", "a:b@c!$&'()*+,;=~."},
  };
  for (const auto& [id, segment] : cases) {
    SCOPED_TRACE(id);
    EXPECT_TRUE(client.DeleteAPIToken("t", id));
    const Recorded seen = server.last();
    EXPECT_EQ(seen.target, "/api/auth/v1/tokens/" + segment);
    // The server's decoded path must give back the original id, so the escaping loses nothing. The
    // check on the raw target above cannot show this by itself.
    EXPECT_EQ(seen.path, "/api/auth/v1/tokens/" + id);
  }
}

// The base URL is neither trimmed nor normalised: a trailing slash is kept by baseURL() and leads
// to a double slash in the request target.
TEST(AuthClientTest, BaseURLIsUsedAsGiven) {
  PlatformServer server;
  EXPECT_EQ(NewAuthClient(server.url())->baseURL(), server.url());
  const AuthClient client(server.url() + "/");
  EXPECT_EQ(client.baseURL(), server.url() + "/");
  EXPECT_TRUE(client.ValidateToken("t"));
  EXPECT_EQ(server.last().target, "//auth/me");
}

TEST(AuthClientTest, UnexpectedJsonIsAParseError) {
  PlatformServer server;
  const AuthClient client(server.url());
  struct Case {
    std::string operation;
    Answer answer;
    std::string expected;  // the whole message, or its start when it ends in "..."
  };
  // The expiry rows probe the edges of int64: text, a fraction, and 9223372036854775808, which is
  // 2^63 and one more than the largest value. All must be refused, not rounded or wrapped.
  // Messages that come from the JSON parser are matched only by their start, so its detailed
  // wording may change.
  const std::vector<Case> cases = {
      {"ValidateToken", {.body = "{not json"}, "parse response: parse error..."},
      {"ValidateToken", {.status = 200}, "parse response: ..."},
      {"ValidateToken",
       {.body = R"({"email":5})"},
       "parse response: cannot unmarshal number into UserContext.email of type string"},
      {"ValidateToken", {.body = "[]"}, "parse response: cannot unmarshal array into UserContext"},
      {"ListAPITokens",
       {.body = R"({"tokens":{}})"},
       "parse response: cannot unmarshal object into tokens of type list"},
      {"ListAPITokens",
       {.body = R"({"tokens":[{"expires_at":"soon"}]})"},
       "parse response: cannot unmarshal string into APIToken.expires_at of type int64"},
      {"ListAPITokens",
       {.body = R"({"tokens":[{"expires_at":1.5}]})"},
       "parse response: cannot unmarshal number into APIToken.expires_at of type int64"},
      {"ListAPITokens",
       {.body = R"({"tokens":[{"expires_at":9223372036854775808}]})"},
       "parse response: cannot unmarshal number into APIToken.expires_at of type int64"},
      {"CreateAPIToken",
       {.status = 201, .body = R"({"api_token":{"is_expired":"no"}})"},
       "parse response: cannot unmarshal string into APIToken.is_expired of type bool"},
      {"GetPortalContext",
       {.body = R"({"memberships":[{"organization":[]}]})"},
       "parse response: cannot unmarshal array into OrgInfo"},
      {"GetThemePreference",
       {.body = R"({"theme_preference":1})"},
       "parse response: cannot unmarshal number into theme_preference of type string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.operation + " " + c.answer.body);
    server.answer(c.answer);
    const auto& operation =
        std::find_if(allOperations().begin(), allOperations().end(), [&](const auto& entry) {
          return entry.first == c.operation;
        })->second;
    const std::string message = operation(client, "t");
    if (c.expected.ends_with("...")) {
      EXPECT_THAT(message, StartsWith(c.expected.substr(0, c.expected.size() - 3)));
    } else {
      EXPECT_EQ(message, c.expected);
    }
  }
}

TEST(AuthClientTest, OversizedBodyIsAReadError) {
  PlatformServer server;
  const AuthClient client(server.url());
  // One byte over the 5 MiB limit: 5 * 1024 * 1024 + 1 = 5242881.
  const std::string huge(5 * 1024 * 1024 + 1, ' ');
  const std::string kTooLarge = "read response: response body too large";

  server.answer({.status = 200, .body = huge});
  EXPECT_EQ(errorText(client.ValidateToken("t")), kTooLarge);
  EXPECT_EQ(errorText(client.GetThemePreference("t")), kTooLarge);
  // These read the body whatever the status; the profile is read only on success.
  server.answer({.status = 500, .body = huge});
  EXPECT_EQ(errorText(client.ListAPITokens("t")), kTooLarge);
  EXPECT_EQ(errorText(client.CreateAPIToken("t", std::nullopt)), kTooLarge);
  EXPECT_EQ(errorText(client.GetThemePreference("t")), "failed to get profile (status 500)");
  // These decode no body: a status error holds what arrived of it, and a success is one.
  // (Only the start of such a text is compared, so that a failure does not print 5 MiB.)
  const auto head = [](std::string text) {
    // The min matters because resize would pad a shorter text with null characters. For the delete
    // error, the fixed part takes 37 of the 64 characters, so 27 characters of the body are still
    // compared.
    text.resize(std::min<size_t>(text.size(), 64));
    return text;
  };
  EXPECT_EQ(head(errorText(client.DeleteAPIToken("t", "k"))),
            head("failed to delete token (status 500): " + huge));
  EXPECT_EQ(head(errorText(client.SetThemePreference("t", "dark"))),
            head("set theme failed (status 500): " + huge));
  EXPECT_EQ(head(errorText(client.SwitchOrg("t", "o"))),
            head("switch org failed (status 500): " + huge));
  // With a success status the cut-off body is ignored by all three. SwitchOrg gets as far as
  // looking for its cookie and fails only because none was sent.
  server.answer({.status = 200, .body = huge});
  EXPECT_EQ(errorText(client.DeleteAPIToken("t", "k")), "<success>");
  EXPECT_EQ(errorText(client.SetThemePreference("t", "dark")), "<success>");
  EXPECT_EQ(errorText(client.SwitchOrg("t", "o")), "no auth_token cookie in switch-org response");
}

TEST(AuthClientTest, UnreachableServiceAndUnusableBaseURL) {
  const std::string kSecret = "secret-sign-in-token";
  ClosedPort closed;
  // The URL passes the client's own checks here, so the failure comes from the connection attempt.
  for (const auto& [name, operation] : allOperations()) {
    SCOPED_TRACE(name);
    const std::string message = operation(AuthClient(closed.url()), kSecret);
    EXPECT_THAT(message, StartsWith("auth service unreachable: "));
    EXPECT_THAT(message, Not(HasSubstr(kSecret)));
  }

  // The rows fail at different checks: no scheme, a scheme other than http or https, an empty
  // host, a port that is not digits, a space or an unclosed bracket. "::not a url" already stops
  // at its spaces. In the last row "user:pw@" is skipped before "[::1" is found to lack its
  // bracket, and the password must not appear in the message.
  for (const std::string baseURL :
       {"", "::not a url", "platform.example", "ftp://127.0.0.1", "http://", "http://:8080",
        "http://127.0.0.1:port", "http://127.0.0.1:1/a b", "https://user:pw@[::1"}) {
    for (const auto& [name, operation] : allOperations()) {
      SCOPED_TRACE(name + " " + baseURL);
      const std::string message = operation(AuthClient(baseURL), kSecret);
      EXPECT_THAT(message, StartsWith("create request: "));
      EXPECT_THAT(message, Not(HasSubstr("pw")));
    }
  }
}

TEST(AuthClientTest, FeedbackCarriesTheApiTokenAndNoCookie) {
  PlatformServer server;
  // The quotes and the newline check that the message is escaped as a JSON string and not pasted
  // into the body.
  ASSERT_TRUE(SendFeedback(server.url(), "mvk_api_1", "Great \"tool\"\n"));
  const Recorded seen = server.last();
  EXPECT_EQ(seen.method, "POST");
  EXPECT_EQ(seen.target, "/api/feedback");
  EXPECT_THAT(seen.authorizations, ::testing::ElementsAre("Bearer mvk_api_1"));
  EXPECT_TRUE(seen.cookies.empty());
  EXPECT_EQ(seen.contentType, "application/json");
  EXPECT_EQ(seen.body, R"({"message":"Great \"tool\"\n"})");
}

// Covers the three ways to fail: a status outside 2xx, no answer, and a base URL refused before
// anything is sent. The 429 answer's body does not appear in the error, unlike with some
// AuthClient operations.
TEST(AuthClientTest, FeedbackErrorsNameTheStepThatFailed) {
  const std::string kApiToken = "mvk_api_secret";
  PlatformServer server;
  server.answer({.status = 429, .body = "slow down"});
  EXPECT_EQ(errorText(SendFeedback(server.url(), kApiToken, "hi")),
            "feedback API returned status 429");
  ClosedPort closed;
  const std::string unreachable = errorText(SendFeedback(closed.url(), kApiToken, "hi"));
  EXPECT_THAT(unreachable, StartsWith("send feedback: "));
  EXPECT_THAT(unreachable, Not(HasSubstr(kApiToken)));
  EXPECT_THAT(errorText(SendFeedback("::not a url", kApiToken, "hi")),
              StartsWith("build request: "));
}

TEST(AuthClientTest, ConcurrentCallsKeepTheirOwnTokens) {
  PlatformServer server;
  // Echoes the token from the cookie as the user id, so each caller can tell whether the answer
  // belongs to its own request.
  server.respond([](const httplib::Request& request) {
    const std::string cookie = request.get_header_value("Cookie");
    return Answer{.body = nlohmann::json{{"user_id", cookie.substr(cookie.find('=') + 1)}}.dump()};
  });
  const auto client = NewAuthClient(server.url());
  // Sized before any thread starts and never resized. Each worker appends only to its own element,
  // so no lock is needed.
  std::vector<std::vector<std::string>> seen(6);
  {
    // A jthread joins when destroyed, so the end of this block waits for all workers before the
    // results are read.
    std::vector<std::jthread> threads;
    for (size_t worker = 0; worker < seen.size(); ++worker) {
      // worker is captured by value because the loop variable changes, and then goes away, while
      // the threads run.
      threads.emplace_back([&, worker] {
        for (int call = 0; call < 5; ++call) {
          const std::string token = "t" + std::to_string(worker) + "-" + std::to_string(call);
          auto user = client->ValidateToken(token);
          // Stores "ok", the foreign id that was received, or the error text, so that a failure
          // shows which of the two went wrong.
          seen[worker].push_back(user ? user->UserID == token ? "ok" : user->UserID
                                      : user.error().message());
        }
      });
    }
  }
  for (const auto& results : seen) {
    EXPECT_THAT(results, ::testing::Each("ok"));
  }
}

// Compares dumped text and not JSON values, because value comparison would not pin the layout of
// the output. ordered_json keeps keys in the order they were written, and empty fields must still
// appear, with an empty list as [] and not null.
TEST(AuthClientRecordsTest, WriteEveryKeyInOrderAndReadBack) {
  PortalContext portal;
  EXPECT_EQ(nlohmann::ordered_json(portal).dump(),
            R"({"user":{"id":"","name":"","email":""},"memberships":[],"default_org_id":""})");

  portal.User = {.ID = "u1", .Name = "Ada", .Email = "a@b.c"};
  portal.Memberships.push_back(
      {.Organization = {.ID = "o1", .Name = "Acme", .Slug = "acme", .OrgType = "team"},
       .Role = "admin"});
  portal.DefaultOrgID = "o1";
  const std::string written = nlohmann::ordered_json(portal).dump();
  EXPECT_EQ(written,
            R"({"user":{"id":"u1","name":"Ada","email":"a@b.c"},"memberships":[{"organization":)"
            R"({"id":"o1","name":"Acme","slug":"acme","org_type":"team"},"role":"admin"}],)"
            R"("default_org_id":"o1"})");
  // Parsing goes through nlohmann::json, which sorts its keys, so the order in the second text can
  // come only from how the records are written.
  EXPECT_EQ(nlohmann::ordered_json(nlohmann::json::parse(written).get<PortalContext>()).dump(),
            written);

  // An empty Token is still written as "token":"" and not left out.
  const APIToken token{
      .ID = "k1", .Token = "", .UserID = "u1", .ExpiresAt = 1767225600, .IsExpired = true};
  EXPECT_EQ(nlohmann::ordered_json(token).dump(),
            R"({"id":"k1","token":"","user_id":"u1","expires_at":1767225600,"is_expired":true})");
  const UserContext user{
      .UserID = "u1", .Email = "e", .Name = "n", .OrganizationID = "o", .OrgRole = "r"};
  EXPECT_EQ(nlohmann::ordered_json(user).dump(),
            R"({"user_id":"u1","email":"e","name":"n","organization_id":"o","org_role":"r"})");
}

}  // namespace
}  // namespace morvek::app
