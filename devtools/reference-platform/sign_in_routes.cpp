/*
 * Registers the two GET routes that sign a browser in and pass a sign-in on to a desktop program.
 * Each checks its redirect target before issuing a token, so a refused request leaves no token
 * behind. The handlers share the account store through the captured shared_ptr, which keeps it
 * alive as long as they exist.
 */
#include "sign_in_routes.hpp"

#include "json_replies.hpp"
#include "redirect_targets.hpp"
#include "session_cookie.hpp"

namespace morvek::refplatform {

void registerSignInRoutes(httplib::Server& server, std::shared_ptr<AccountStore> accounts) {
  using httplib::Request;
  using httplib::Response;

  server.Get(R"(/auth/([^/]+)/login)", [accounts](const Request& request, Response& response) {
    const std::string provider = request.matches[1];
    if (provider != "google" && provider != "microsoft") {
      return replyError(response, 404, "unknown sign-in provider");
    }
    const std::string returnTo = request.get_param_value("return_to");
    // A missing return_to reads as "", which is refused too because a path must start with "/".
    if (!isSitePath(returnTo)) {
      return replyError(response, 400, "return_to must be a path of this site");
    }
    setSignInCookie(response, accounts->issueSignInToken(accounts->user().defaultOrgID));
    response.set_redirect(returnTo, 302);
  });

  server.Get("/auth/handoff", [accounts](const Request& request, Response& response) {
    const std::string redirectURI = request.get_param_value("redirect_uri");
    if (!isLoopbackCallback(redirectURI)) {
      return replyError(response, 400, "redirect_uri must be http://127.0.0.1:PORT/...");
    }
    // A browser already signed in hands its organisation on to the desktop program.
    const auto current = signInOf(request, *accounts);
    const std::string organizationID =
        current ? current->membership.organization.id : accounts->user().defaultOrgID;
    // A new token is issued even for a signed-in browser, so the one in its cookie is not put into
    // an address.
    const std::string token = accounts->issueSignInToken(organizationID);
    response.set_redirect(withQueryParameter(redirectURI, "token", token), 302);
  });
}

}  // namespace morvek::refplatform
