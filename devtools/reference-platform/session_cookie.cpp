/*
 * Carries the sign-in token between the cookie headers and the account store. requestCookie takes
 * the headers apart, signInOf looks the value up in the store, and setSignInCookie writes the
 * cookie they read back.
 */
#include "session_cookie.hpp"

#include "support/text.hpp"

namespace morvek::refplatform {

std::optional<std::string> requestCookie(const httplib::Request& request, std::string_view name) {
  const auto [first, last] = request.headers.equal_range("Cookie");
  for (auto header = first; header != last; ++header) {
    std::string_view pairs = header->second;
    while (!pairs.empty()) {
      const std::size_t end = pairs.find(';');
      const std::string_view pair = base::trim(pairs.substr(0, end), " \t");
      // The pair is cut off before it is tested, so the continue below still moves on and the loop
      // ends.
      pairs = end == std::string_view::npos ? std::string_view() : pairs.substr(end + 1);
      const std::size_t equals = pair.find('=');
      if (equals == std::string_view::npos || base::trim(pair.substr(0, equals), " \t") != name) {
        continue;
      }
      // Only the first "=" splits the pair, so "a=b=c" has the value "b=c".
      std::string_view value = base::trim(pair.substr(equals + 1), " \t");
      // A cookie value may come in double quotes, which are not part of it.
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        value = value.substr(1, value.size() - 2);
      }
      return std::string(value);
    }
  }
  return std::nullopt;
}

std::optional<SignIn> signInOf(const httplib::Request& request, const AccountStore& accounts) {
  const auto token = requestCookie(request, kSignInCookie);
  if (!token) return std::nullopt;
  return accounts.findSignIn(*token);
}

void setSignInCookie(httplib::Response& response, const std::string& token) {
  // With no Expires or Max-Age, the browser keeps this cookie only for its session.
  response.set_header("Set-Cookie",
                      std::string(kSignInCookie) + "=" + token + "; Path=/; HttpOnly");
}

}  // namespace morvek::refplatform
