#include "shell/gtk/navigation_policy.hpp"

#include "support/text.hpp"

namespace morvek::app {
namespace {

// Schemes and hosts are case-insensitive.
using base::startsWithIgnoringCase;

bool isWebURI(std::string_view uri) {
  return startsWithIgnoringCase(uri, "http://") || startsWithIgnoringCase(uri, "https://");
}

}  // namespace

bool isAppURI(std::string_view uri) {
  if (!startsWithIgnoringCase(uri, kAppOrigin)) return false;
  const std::string_view rest = uri.substr(kAppOrigin.size());
  // "morvek://app.evil" or "morvek://app:1@x" name another host.
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

NavigationVerdict decideNavigation(const NavigationRequest& request) {
  if (isAppURI(request.uri)) {
    return request.newWindow ? NavigationVerdict::Refuse : NavigationVerdict::Allow;
  }
  if (isWebURI(request.uri) && request.userGesture) return NavigationVerdict::OpenInBrowser;
  return NavigationVerdict::Refuse;
}

}  // namespace morvek::app
