#include "shell/gtk/navigation_policy.hpp"

#include <algorithm>
#include <cctype>

namespace morvek::app {
namespace {

// Whether `uri` begins with `prefix`, ignoring the case of ASCII letters (schemes and
// hosts are case-insensitive).
bool startsWithIgnoringCase(std::string_view uri, std::string_view prefix) {
  return uri.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), uri.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) ==
                  std::tolower(static_cast<unsigned char>(b));
         });
}

bool isAppURI(std::string_view uri) {
  if (!startsWithIgnoringCase(uri, kAppOrigin)) return false;
  const std::string_view rest = uri.substr(kAppOrigin.size());
  // "morvek://app.evil" or "morvek://app:1@x" name another host.
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

bool isWebURI(std::string_view uri) {
  return startsWithIgnoringCase(uri, "http://") || startsWithIgnoringCase(uri, "https://");
}

}  // namespace

NavigationVerdict decideNavigation(const NavigationRequest& request) {
  if (isAppURI(request.uri)) {
    return request.newWindow ? NavigationVerdict::Refuse : NavigationVerdict::Allow;
  }
  if (isWebURI(request.uri) && request.userGesture) return NavigationVerdict::OpenInBrowser;
  return NavigationVerdict::Refuse;
}

}  // namespace morvek::app
