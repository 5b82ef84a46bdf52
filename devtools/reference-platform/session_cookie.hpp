#pragma once

#include <httplib.h>

#include <optional>
#include <string>
#include <string_view>

#include "account_store.hpp"

namespace morvek::refplatform {

// The browser's and the desktop program's sign-in token travels in this cookie.
inline constexpr std::string_view kSignInCookie = "auth_token";

// The value of the first cookie named `name` in the request's Cookie headers.
std::optional<std::string> requestCookie(const httplib::Request& request, std::string_view name);

// Whom the request's sign-in cookie stands for; nothing without one or for an unknown token.
std::optional<SignIn> signInOf(const httplib::Request& request, const AccountStore& accounts);

// Sets the sign-in cookie for the whole site, out of reach of the pages' scripts.
void setSignInCookie(httplib::Response& response, const std::string& token);

}  // namespace morvek::refplatform
