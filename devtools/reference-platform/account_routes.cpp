/*
 * Turns HTTP requests into calls on one shared AccountStore and the results into JSON replies.
 * Most handlers are wrapped by signedIn, which resolves the cookie first and hands the handler the
 * sign-in it found; the feedback handler checks its bearer token itself. Handlers that take a body
 * validate it before they change the store, so a refused request leaves no trace there. Each
 * handler keeps its own shared pointer to the store, which therefore lives at least as long as the
 * registered routes.
 */
#include "account_routes.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <nlohmann/json.hpp>

#include "json_replies.hpp"
#include "session_cookie.hpp"
#include "support/text.hpp"

namespace morvek::refplatform {
namespace {

using httplib::Request;
using httplib::Response;
using nlohmann::ordered_json;

// Whole seconds since the Unix epoch, with the fraction cut off; token expiries are compared with
// this value.
std::int64_t nowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The caller passes the time in, so that several tokens can be judged against the same moment.
ordered_json apiTokenJson(const ApiToken& token, std::int64_t now) {
  return {{"id", token.id},
          {"token", token.value},
          {"user_id", token.userID},
          {"expires_at", token.expiresAt},
          {"is_expired", token.isExpiredAt(now)}};
}

ordered_json organizationJson(const Organization& organization) {
  return {{"id", organization.id},
          {"name", organization.name},
          {"slug", organization.slug},
          {"org_type", organization.orgType}};
}

ordered_json portalContextJson(const DemoUser& user) {
  // Made an array from the start, so that a user without memberships yields [] rather than null.
  ordered_json memberships = ordered_json::array();
  for (const Membership& membership : user.memberships) {
    memberships.push_back(
        {{"organization", organizationJson(membership.organization)}, {"role", membership.role}});
  }
  return {{"user", {{"id", user.id}, {"name", user.name}, {"email", user.email}}},
          {"memberships", std::move(memberships)},
          {"default_org_id", user.defaultOrgID}};
}

// The expiry of a token-creation body: 0 when absent, a whole number of seconds from 0 up
// otherwise; nothing for anything else.
std::optional<std::int64_t> requestedExpiry(const nlohmann::json& body) {
  const auto found = body.find("expires_at");
  if (found == body.end()) return 0;
  // The JSON library stores a whole number without a minus sign as unsigned, so 60 passes while
  // -5, 1.5, "60" and null do not.
  if (!found->is_number_unsigned()) return std::nullopt;  // negative, fractional or not a number
  const auto expiry = found->get<std::uint64_t>();
  // The store keeps a signed 64-bit value. 9223372036854775807 still passes; one more would turn
  // negative in the cast below.
  if (expiry > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return std::nullopt;
  }
  return static_cast<std::int64_t>(expiry);
}

// The API token of an "Authorization: Bearer TOKEN" header.
std::optional<std::string> bearerToken(const Request& request) {
  constexpr std::string_view kScheme = "Bearer ";
  // A missing header reads as an empty string, which then fails the scheme test.
  const std::string header = request.get_header_value("Authorization");
  if (!base::startsWithIgnoringCase(header, kScheme)) return std::nullopt;
  // The view points into the local header string, so the token is copied before returning. "bearer
  // abc" gives "abc", and a header with nothing but spaces after the scheme gives no token.
  const std::string_view token = base::trim(std::string_view(header).substr(kScheme.size()), " ");
  if (token.empty()) return std::nullopt;
  return std::string(token);
}

using SignedInHandler = std::function<void(const SignIn&, const Request&, Response&)>;

// `handler` for requests with a known sign-in cookie; 401 for the others.
httplib::Server::Handler signedIn(std::shared_ptr<AccountStore> accounts, SignedInHandler handler) {
  // The closure owns both the store pointer and the handler, because it runs long after this
  // function has returned. The sign-in is looked up anew for each request.
  return [accounts = std::move(accounts), handler = std::move(handler)](const Request& request,
                                                                        Response& response) {
    const auto signIn = signInOf(request, *accounts);
    if (!signIn) return replyError(response, 401, "not signed in");
    handler(*signIn, request, response);
  };
}

}  // namespace

void registerAccountRoutes(httplib::Server& server, std::shared_ptr<AccountStore> accounts) {
  // Organisation and role come from the sign-in behind the cookie, not from the user's default
  // organisation, so the answer changes after a switch.
  server.Get("/auth/me", signedIn(accounts, [accounts](const SignIn& signIn, const Request&,
                                                       Response& response) {
               const DemoUser& user = accounts->user();
               replyJson(response, 200,
                         {{"user_id", user.id},
                          {"email", user.email},
                          {"name", user.name},
                          {"organization_id", signIn.membership.organization.id},
                          {"org_role", signIn.membership.role}});
             }));

  server.Post(
      "/auth/switch-org",
      signedIn(accounts, [accounts](const SignIn&, const Request& request, Response& response) {
        const auto body = parseJsonObject(request.body);
        // Unusable JSON and a missing member both end as an empty optional, so one test covers
        // them.
        const auto organizationID = body ? textMember(*body, "organization_id") : std::nullopt;
        if (!organizationID) {
          return replyError(response, 400, "expected {\"organization_id\": TEXT}");
        }
        // Membership is checked before a token is issued, because issueSignInToken accepts
        // whatever id it is given.
        const Membership* membership = accounts->findMembership(*organizationID);
        if (membership == nullptr) {
          return replyError(response, 403, "not a member of this organization");
        }
        // The old token stays valid: other clients of the same user may still use it.
        setSignInCookie(response, accounts->issueSignInToken(*organizationID));
        replyJson(response, 200,
                  {{"organization_id", *organizationID}, {"org_role", membership->role}});
      }));

  server.Get("/api/auth/v1/tokens/mine",
             signedIn(accounts, [accounts](const SignIn&, const Request&, Response& response) {
               // The clock is read once for the whole list, so two tokens with the same expiry
               // cannot differ in is_expired.
               const std::int64_t now = nowSeconds();
               ordered_json tokens = ordered_json::array();
               for (const ApiToken& token : accounts->apiTokens()) {
                 tokens.push_back(apiTokenJson(token, now));
               }
               replyJson(response, 200, {{"tokens", std::move(tokens)}});
             }));

  server.Post(
      "/api/auth/v1/tokens",
      signedIn(accounts, [accounts](const SignIn&, const Request& request, Response& response) {
        const auto body = parseJsonObject(request.body);
        // The optional tells the cases apart: {} gives 0 and goes on, while a bad body or expiry
        // gives nothing and ends in 400. An expiry already in the past is not refused here.
        const auto expiry = body ? requestedExpiry(*body) : std::nullopt;
        if (!expiry) {
          return replyError(response, 400, "expected {} or {\"expires_at\": SECONDS}");
        }
        const ApiToken token = accounts->createApiToken(*expiry);
        replyJson(response, 201, {{"api_token", apiTokenJson(token, nowSeconds())}});
      }));

  // httplib hands the handlers the percent-decoded path, so the id arrives decoded.
  server.Delete(
      R"(/api/auth/v1/tokens/(.+))",
      signedIn(accounts, [accounts](const SignIn&, const Request& request, Response& response) {
        // The pattern needs at least one character, so the id is not empty; it also matches
        // slashes, so "a/b" counts as one id.
        const std::string id = request.matches[1];
        // The store reports whether it removed anything, so deleting the same id twice answers 200
        // and then 404.
        if (!accounts->deleteApiToken(id)) {
          return replyError(response, 404, "no such token");
        }
        replyJson(response, 200, {{"deleted", id}});
      }));

  server.Get("/api/auth/v1/portal/context",
             signedIn(accounts, [accounts](const SignIn&, const Request&, Response& response) {
               replyJson(response, 200, portalContextJson(accounts->user()));
             }));

  server.Get("/api/auth/v1/portal/profile",
             signedIn(accounts, [accounts](const SignIn&, const Request&, Response& response) {
               replyJson(response, 200, {{"theme_preference", accounts->themePreference()}});
             }));

  // Any text is kept, so that a client's own check of the value can be tested against it.
  server.Put(
      "/api/auth/v1/portal/profile/theme",
      signedIn(accounts, [accounts](const SignIn&, const Request& request, Response& response) {
        const auto body = parseJsonObject(request.body);
        auto theme = body ? textMember(*body, "theme") : std::nullopt;
        if (!theme) return replyError(response, 400, "expected {\"theme\": TEXT}");
        accounts->setThemePreference(std::move(*theme));
        // A 204 reply carries no body, so only the status is set.
        response.status = 204;
      }));

  // Not wrapped in signedIn: a cookie plays no part here. The token is checked before the body, so
  // a bad token answers 401 even when the body is malformed too.
  server.Post("/api/feedback", [accounts](const Request& request, Response& response) {
    const auto token = bearerToken(request);
    // The time is taken for each request, so a token stops being accepted once it expires, without
    // having to be deleted.
    if (!token || !accounts->acceptsApiToken(*token, nowSeconds())) {
      return replyError(response, 401, "a valid API token is required");
    }
    const auto body = parseJsonObject(request.body);
    auto message = body ? textMember(*body, "message") : std::nullopt;
    if (!message) return replyError(response, 400, "expected {\"message\": TEXT}");
    accounts->addFeedback(std::move(*message));
    replyJson(response, 201, {{"status", "received"}});
  });
}

}  // namespace morvek::refplatform
