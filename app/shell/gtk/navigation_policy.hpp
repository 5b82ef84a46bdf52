#pragma once

#include <string>
#include <string_view>

namespace morvek::app {

// The window's own origin: the embedded page is served from this scheme and host only.
inline constexpr std::string_view kAppScheme = "morvek";
inline constexpr std::string_view kAppOrigin = "morvek://app";

// A navigation the web view asks about: of any frame, or a request for a new window.
struct NavigationRequest {
  std::string uri;
  bool newWindow = false;    // target=_blank, window.open
  bool userGesture = false;  // started by a click or key press
};

enum class NavigationVerdict {
  Allow,          // load it in the view
  OpenInBrowser,  // hand it to the system browser, load nothing
  Refuse,         // load nothing
};

// Whether a URI is of the app's own origin (scheme and host, any case; no port or user).
bool isAppURI(std::string_view uri);

// Only the app's own origin loads in the window (never as a new window). A web link the
// user clicked (http or https, in place or as a new window) opens in the system browser;
// everything else, scripted navigations to the web included, is refused.
NavigationVerdict decideNavigation(const NavigationRequest& request);

}  // namespace morvek::app
