#pragma once

#include <chrono>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>

#include "support/error.hpp"

namespace morvek::app {

// The platform's login page for `provider`, which returns to its hand-off page, which
// redirects to `callbackURL` (escaped twice over, once per page it passes through).
std::string loginURL(std::string_view baseURL, std::string_view provider,
                     std::string_view callbackURL);

// The browser half of signing in: listens on 127.0.0.1 (a free port) for "/callback",
// opens the login page with `openBrowser`, and waits for the first callback request,
// `timeLimit` or `closing`. Answers the callback with a self-contained result page and later
// requests with an empty 200; other paths get 404. The listener is closed again (within
// about 2 seconds) before this returns.
//
// Returns the sign-in token from the callback's "token" parameter, or
//   "start callback server: <cause>", "no token received from auth service",
//   "sign-in timed out — please try again", "sign-in cancelled: the program is closing".
base::Result<std::string> awaitBrowserSignIn(
    std::string_view baseURL, std::string_view provider,
    const std::function<void(const std::string&)>& openBrowser, std::chrono::milliseconds timeLimit,
    std::stop_token closing);

}  // namespace morvek::app
