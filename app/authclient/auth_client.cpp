#include "authclient/auth_client.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <optional>
#include <utility>

#include "net/http_client.hpp"
#include "support/quote.hpp"
#include "support/text.hpp"

namespace morvek::app {
namespace {

using Json = nlohmann::json;
using base::Error;
using base::fail;
using base::isAsciiAlphanumeric;
using base::isAsciiDigit;
using base::lowerAscii;
using base::trim;

// Refuses a base URL that could never reach a server, so that it fails as a request that
// cannot be made rather than as an unreachable service. Messages leave the URL out: it may
// hold a password.
Result<void> checkBaseURL(std::string_view url) {
  for (const char c : url) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= ' ' || byte == 0x7f) return fail("base URL holds a space or control character");
  }
  const size_t schemeEnd = url.find("://");
  const std::string_view scheme = url.substr(0, schemeEnd);
  if (schemeEnd == std::string_view::npos || !base::isUrlScheme(scheme)) {
    return fail("base URL has no protocol scheme");
  }
  if (const std::string lower = lowerAscii(scheme); lower != "http" && lower != "https") {
    return fail(fmt::format("unsupported protocol scheme {}", base::quote(scheme)));
  }

  std::string_view authority = url.substr(schemeEnd + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (const size_t at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  std::string_view host = authority;
  std::string_view port;
  if (authority.starts_with('[')) {
    const size_t close = authority.find(']');
    if (close == std::string_view::npos) return fail("base URL has an unclosed IPv6 address");
    host = authority.substr(0, close + 1);
    const std::string_view rest = authority.substr(close + 1);
    if (!rest.empty() && !rest.starts_with(':')) return fail("base URL has an invalid port");
    if (!rest.empty()) port = rest.substr(1);
  } else if (const size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  if (host.empty() || host == "[]") return fail("base URL has no host");
  for (const char c : port) {
    if (!isAsciiDigit(c)) return fail("base URL has an invalid port");
  }
  return {};
}

// RFC 6265 cookie-octet: what a cookie value may hold without quoting.
bool isCookieOctet(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte >= 0x21 && byte <= 0x7e && c != '"' && c != ',' && c != ';' && c != '\\';
}

// Dropping the other bytes keeps the header a single cookie whatever the token holds.
std::string authCookie(std::string_view token) {
  std::string cookie = "auth_token=";
  for (const char c : token) {
    if (isCookieOctet(c)) cookie += c;
  }
  return cookie;
}

std::string compactJson(const nlohmann::ordered_json& body) {
  // Text that is not UTF-8 becomes U+FFFD rather than an exception.
  return body.dump(-1, ' ', false, Json::error_handler_t::replace);
}

struct Call {
  std::string method;
  std::string path;
  net::Headers headers;
  std::optional<nlohmann::ordered_json> body;
};

// One exchange; transport failures come back wrapped, any status is a response.
Result<net::Response> perform(const std::string& baseURL, Call call) {
  if (auto valid = checkBaseURL(baseURL); !valid) {
    return fail("create request", valid.error());
  }
  net::Request request;
  request.method = std::move(call.method);
  request.url = baseURL + call.path;
  request.headers = std::move(call.headers);
  if (call.body) {
    request.headers.emplace_back("Content-Type", "application/json");
    request.body = compactJson(*call.body);
  }
  auto response = net::send(request);
  if (!response) return fail("auth service unreachable", response.error());
  return response;
}

// When an answer's body has to have been read whole.
enum class BodyUse {
  Always,     // read whatever the status: a body past the limit fails first
  OnSuccess,  // read only once the status is the success one
  Never,      // not decoded; a status error names what arrived of it
};

// What an operation expects of its answer.
struct Expected {
  std::vector<int> success;  // the statuses that mean success
  std::string_view failure;  // the status error: "FAILURE (status N)"
  BodyUse body = BodyUse::Never;
  bool failureShowsBody = false;  // the status error goes on with ": BODY"
};

// The whole body, which the net client has already read up to its 5 MiB limit.
Result<void> checkBodyComplete(const net::Response& response) {
  if (response.truncated) return fail("read response", Error("response body too large"));
  return {};
}

// One exchange with the sign-in token as the cookie, checked as `expected` says: the answer
// when its status is a success one and its body is there as far as the operation needs it.
Result<net::Response> exchange(const std::string& baseURL, const std::string& token, Call call,
                               const Expected& expected) {
  call.headers.emplace_back("Cookie", authCookie(token));
  net::Response response = MORVEK_TRY(perform(baseURL, std::move(call)));
  if (expected.body == BodyUse::Always) MORVEK_TRY(checkBodyComplete(response));
  if (std::ranges::find(expected.success, response.status) == expected.success.end()) {
    std::string message = fmt::format("{} (status {})", expected.failure, response.status);
    if (expected.failureShowsBody) message += ": " + response.body;
    return fail(message);
  }
  if (expected.body == BodyUse::OnSuccess) MORVEK_TRY(checkBodyComplete(response));
  return response;
}

// nlohmann's what() starts with "[json.exception.<kind>.<id>] "; the rest is the reason.
std::string jsonReason(const Json::exception& error) {
  std::string_view text = error.what();
  if (text.starts_with("[json.exception.")) {
    if (const size_t end = text.find("] "); end != std::string_view::npos) {
      text.remove_prefix(end + 2);
    }
  }
  return std::string(text);
}

// Parses the body and hands it to `extract`, which may throw nlohmann's type errors.
template <typename T, typename Extract>
Result<T> parseBody(const std::string& body, Extract extract) {
  try {
    return extract(Json::parse(body));
  } catch (const Json::exception& error) {
    return fail("parse response", Error(jsonReason(error)));
  }
}

// The member `key` of an answer's top-level object; nullptr when absent or null.
const Json* envelopeMember(const Json& json, const char* key) {
  if (json.is_null()) return nullptr;
  if (!json.is_object()) {
    throw Json::type_error::create(
        302, fmt::format("cannot unmarshal {} into an object", json.type_name()), nullptr);
  }
  const auto found = json.find(key);
  if (found == json.end() || found->is_null()) return nullptr;
  return &*found;
}

// RFC 6265 cookie-name: an HTTP token, so no control characters, spaces or separators.
bool isCookieName(std::string_view name) {
  constexpr std::string_view kSeparators = "()<>@,;:\\\"/[]?={} \t";
  if (name.empty()) return false;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7f || kSeparators.find(c) != std::string_view::npos) {
      return false;
    }
  }
  return true;
}

// The RFC 6265 cookie-value in `raw` (cookie-octets, optionally between double quotes)
// without its quotes; nothing when `raw` is not one.
std::optional<std::string_view> cookieValue(std::string_view raw) {
  if (raw.size() >= 2 && raw.front() == '"' && raw.back() == '"') {
    raw = raw.substr(1, raw.size() - 2);
  }
  if (!std::ranges::all_of(raw, isCookieOctet)) return std::nullopt;
  return raw;
}

// The value of the first cookie named exactly `name` with a non-empty value among
// Set-Cookie header values. Attributes after the first ";" are ignored; a header whose
// name=value pair is malformed (RFC 6265: the name a token, the value cookie-octets,
// white space only around them) is skipped.
std::optional<std::string> findCookie(const std::vector<std::string>& setCookies,
                                      std::string_view name) {
  constexpr std::string_view kWhiteSpace = " \t";
  for (const std::string& header : setCookies) {
    const std::string_view pair = std::string_view(header).substr(0, header.find(';'));
    const size_t equals = pair.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view cookieName = trim(pair.substr(0, equals), kWhiteSpace);
    const std::optional<std::string_view> value =
        cookieValue(trim(pair.substr(equals + 1), kWhiteSpace));
    if (!isCookieName(cookieName) || !value || cookieName != name) continue;
    if (!value->empty()) return std::string(*value);
  }
  return std::nullopt;
}

}  // namespace

AuthClient::AuthClient(std::string baseURL) : baseURL_(std::move(baseURL)) {}

std::shared_ptr<AuthClient> NewAuthClient(std::string baseURL) {
  return std::make_shared<AuthClient>(std::move(baseURL));
}

std::string escapePathSegment(std::string_view text) {
  if (text == "." || text == "..") {
    // Unencoded, a client or server would resolve them as "this" or "the parent" segment.
    std::string escaped;
    for (size_t i = 0; i < text.size(); ++i) escaped += "%2E";
    return escaped;
  }
  constexpr std::string_view kKept = "-._~!$&'()*+,;=:@";
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    if (isAsciiAlphanumeric(c) || kKept.find(c) != std::string_view::npos) {
      escaped += c;
    } else {
      escaped += fmt::format("%{:02X}", static_cast<unsigned char>(c));
    }
  }
  return escaped;
}

Result<UserContext> AuthClient::ValidateToken(const std::string& token) const {
  const net::Response response = MORVEK_TRY(
      exchange(baseURL_, token, {.method = "GET", .path = "/auth/me"},
               {.success = {200}, .failure = "authentication failed", .body = BodyUse::Always}));
  return parseBody<UserContext>(response.body,
                                [](const Json& json) { return json.get<UserContext>(); });
}

Result<std::vector<APIToken>> AuthClient::ListAPITokens(const std::string& token) const {
  const net::Response response = MORVEK_TRY(
      exchange(baseURL_, token, {.method = "GET", .path = "/api/auth/v1/tokens/mine"},
               {.success = {200}, .failure = "failed to list tokens", .body = BodyUse::Always}));
  return parseBody<std::vector<APIToken>>(response.body, [](const Json& json) {
    std::vector<APIToken> tokens;
    if (const Json* list = envelopeMember(json, "tokens")) {
      if (!list->is_array()) {
        throw Json::type_error::create(
            302, fmt::format("cannot unmarshal {} into tokens of type list", list->type_name()),
            nullptr);
      }
      for (const Json& element : *list) tokens.push_back(element.get<APIToken>());
    }
    return tokens;
  });
}

Result<APIToken> AuthClient::CreateAPIToken(const std::string& token,
                                            std::optional<int64_t> expiresAt) const {
  auto body = nlohmann::ordered_json::object();
  if (expiresAt) body["expires_at"] = *expiresAt;
  const net::Response response = MORVEK_TRY(exchange(
      baseURL_, token, {.method = "POST", .path = "/api/auth/v1/tokens", .body = std::move(body)},
      {.success = {201},
       .failure = "failed to create token",
       .body = BodyUse::Always,
       .failureShowsBody = true}));
  return parseBody<APIToken>(response.body, [](const Json& json) {
    const Json* created = envelopeMember(json, "api_token");
    return created == nullptr ? APIToken{} : created->get<APIToken>();
  });
}

Result<void> AuthClient::DeleteAPIToken(const std::string& token, const std::string& id) const {
  MORVEK_TRY(exchange(
      baseURL_, token, {.method = "DELETE", .path = "/api/auth/v1/tokens/" + escapePathSegment(id)},
      {.success = {200}, .failure = "failed to delete token", .failureShowsBody = true}));
  return {};
}

Result<PortalContext> AuthClient::GetPortalContext(const std::string& token) const {
  const net::Response response = MORVEK_TRY(exchange(
      baseURL_, token, {.method = "GET", .path = "/api/auth/v1/portal/context"},
      {.success = {200}, .failure = "failed to get portal context", .body = BodyUse::Always}));
  return parseBody<PortalContext>(response.body,
                                  [](const Json& json) { return json.get<PortalContext>(); });
}

Result<std::string> AuthClient::GetThemePreference(const std::string& token) const {
  const net::Response response = MORVEK_TRY(
      exchange(baseURL_, token, {.method = "GET", .path = "/api/auth/v1/portal/profile"},
               {.success = {200}, .failure = "failed to get profile", .body = BodyUse::OnSuccess}));
  return parseBody<std::string>(response.body, [](const Json& json) {
    const Json* theme = envelopeMember(json, "theme_preference");
    if (theme == nullptr) return std::string();
    if (!theme->is_string()) {
      throw Json::type_error::create(
          302,
          fmt::format("cannot unmarshal {} into theme_preference of type string",
                      theme->type_name()),
          nullptr);
    }
    return theme->get<std::string>();
  });
}

Result<void> AuthClient::SetThemePreference(const std::string& token,
                                            const std::string& theme) const {
  MORVEK_TRY(
      exchange(baseURL_, token,
               {.method = "PUT",
                .path = "/api/auth/v1/portal/profile/theme",
                .body = nlohmann::ordered_json{{"theme", theme}}},
               {.success = {200, 204}, .failure = "set theme failed", .failureShowsBody = true}));
  return {};
}

Result<std::string> AuthClient::SwitchOrg(const std::string& token,
                                          const std::string& orgID) const {
  const net::Response response = MORVEK_TRY(
      exchange(baseURL_, token,
               {.method = "POST",
                .path = "/auth/switch-org",
                .body = nlohmann::ordered_json{{"organization_id", orgID}}},
               {.success = {200}, .failure = "switch org failed", .failureShowsBody = true}));
  auto newToken = findCookie(response.headerValues("Set-Cookie"), "auth_token");
  if (!newToken) return fail("no auth_token cookie in switch-org response");
  return std::move(*newToken);
}

Result<void> SendFeedback(const std::string& baseURL, const std::string& apiToken,
                          const std::string& message) {
  if (auto valid = checkBaseURL(baseURL); !valid) return fail("build request", valid.error());
  net::Request request;
  request.method = "POST";
  request.url = baseURL + "/api/feedback";
  request.headers = {{"Authorization", "Bearer " + apiToken}, {"Content-Type", "application/json"}};
  request.body = compactJson(nlohmann::ordered_json{{"message", message}});
  request.maxBodyBytes = 0;  // the answer's body is never read
  auto response = net::send(request);
  if (!response) return fail("send feedback", response.error());
  if (response->status < 200 || response->status > 299) {
    return fail(fmt::format("feedback API returned status {}", response->status));
  }
  return {};
}

}  // namespace morvek::app
