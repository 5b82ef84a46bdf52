#include "net/loggable_url.hpp"

#include <algorithm>

#include "support/text.hpp"

namespace morvek::app::net {

std::string loggableUrl(std::string_view url) {
  size_t authorityStart = 0;
  if (const size_t schemeEnd = url.find("://");
      schemeEnd != std::string_view::npos && base::isUrlScheme(url.substr(0, schemeEnd))) {
    authorityStart = schemeEnd + 3;
  }
  // The user information ends at the last "@" before the path. A "?" or "#" before it is
  // part of an unencoded password, so neither ends the search.
  const size_t pathStart = std::min(url.find('/', authorityStart), url.size());
  const std::string_view authority = url.substr(authorityStart, pathStart - authorityStart);
  size_t hostStart = authorityStart;
  if (const size_t at = authority.rfind('@'); at != std::string_view::npos) {
    hostStart += at + 1;
  }
  std::string_view rest = url.substr(hostStart);
  rest = rest.substr(0, rest.find_first_of("?#"));
  return std::string(url.substr(0, authorityStart)) + std::string(rest);
}

}  // namespace morvek::app::net
