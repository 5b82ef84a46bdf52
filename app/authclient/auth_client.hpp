#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "authclient/records.hpp"
#include "support/error.hpp"

namespace morvek::app {

using base::Result;

// The client of the platform's REST interface. Holds nothing but the base URL, so any
// number of calls may run at once from any thread.
//
// Every operation takes the sign-in token first and sends it as the one cookie
// "auth_token" (bytes a cookie value may not hold are dropped, so the header always
// carries exactly that cookie). Request URLs are the base URL followed directly by the
// path: a base URL ending in "/" gives a double slash. Each exchange has 10 seconds,
// follows up to 10 redirects and uses the environment's proxies.
//
// Errors, context first:
//   "create request: <cause>"         the base URL is no http(s) URL
//   "auth service unreachable: <cause>"  no answer (connection, time limit, redirects)
//   "read response: <cause>"          the body passed 5 MiB
//   "parse response: <cause>"         a success answer that is not the expected JSON
//   an operation's own status error, e.g. "authentication failed (status 401)"
// Messages never hold the sign-in token.
class AuthClient {
 public:
  explicit AuthClient(std::string baseURL);

  const std::string& baseURL() const { return baseURL_; }

  // GET /auth/me (200): whom the token belongs to.
  Result<UserContext> ValidateToken(const std::string& token) const;
  // GET /api/auth/v1/tokens/mine (200).
  Result<std::vector<APIToken>> ListAPITokens(const std::string& token) const;
  // POST /api/auth/v1/tokens (201); without expiresAt the platform picks the expiry.
  Result<APIToken> CreateAPIToken(const std::string& token, std::optional<int64_t> expiresAt) const;
  // DELETE /api/auth/v1/tokens/<id> (200); the id is sent as one escaped path segment.
  Result<void> DeleteAPIToken(const std::string& token, const std::string& id) const;
  // GET /api/auth/v1/portal/context (200).
  Result<PortalContext> GetPortalContext(const std::string& token) const;
  // GET /api/auth/v1/portal/profile (200): the theme, "" when none is set.
  Result<std::string> GetThemePreference(const std::string& token) const;
  // PUT /api/auth/v1/portal/profile/theme (200 or 204).
  Result<void> SetThemePreference(const std::string& token, const std::string& theme) const;
  // POST /auth/switch-org (200): the new sign-in token, from the answer's first non-empty
  // auth_token cookie; Set-Cookie headers that break RFC 6265's name and value rules are
  // skipped.
  Result<std::string> SwitchOrg(const std::string& token, const std::string& orgID) const;

 private:
  std::string baseURL_;
};

std::shared_ptr<AuthClient> NewAuthClient(std::string baseURL);

// `text` as one URL path segment: every byte but the unreserved characters, the
// sub-delimiters, ":" and "@" is percent-encoded ("/", "?", "#" and "%" among them), and
// a segment of only "." or ".." has its dots encoded so that no URL resolution drops it.
std::string escapePathSegment(std::string_view text);

// POST <baseURL>/api/feedback with {"message": ...}, authorised by an API token (a Bearer
// header, no cookie), with 10 seconds for the exchange. Any 2xx answer is success; the body
// is not read. Errors: "build request: <cause>" (no usable base URL), "send feedback: <cause>"
// (no answer), and for any other status "feedback API returned status <code>".
Result<void> SendFeedback(const std::string& baseURL, const std::string& apiToken,
                          const std::string& message);

}  // namespace morvek::app
