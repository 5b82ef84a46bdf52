/*
 * Decides whether a redirect target is acceptable and adds parameters to one that is. Both checks
 * work on the raw text without decoding it, and both first rule out characters that browsers drop
 * or reinterpret.
 */
#include "redirect_targets.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>

#include "support/text.hpp"

namespace morvek::refplatform {
namespace {

bool hasUnsafeCharacter(std::string_view text) {
  return std::ranges::any_of(text, [](char c) {
    // Where char is signed, a byte such as 0xC3 would be negative and count as <= 0x20 without
    // this cast.
    const auto byte = static_cast<unsigned char>(c);
    return byte <= 0x20 || byte == 0x7f || c == '\\';
  });
}

bool isPortNumber(std::string_view text) {
  // At most five digits always fit an int, so from_chars can't overflow; "65536" passes here and
  // fails the range check.
  if (text.empty() || text.size() > 5 || !std::ranges::all_of(text, base::isAsciiDigit)) {
    return false;
  }
  int port = 0;
  std::from_chars(text.data(), text.data() + text.size(), port);
  return port >= 1 && port <= 65535;
}

}  // namespace

bool isSitePath(std::string_view target) {
  return target.starts_with('/') && !target.starts_with("//") && !hasUnsafeCharacter(target);
}

bool isLoopbackCallback(std::string_view url) {
  constexpr std::string_view kScheme = "http://";
  constexpr std::string_view kHost = "127.0.0.1:";
  if (hasUnsafeCharacter(url) || !base::startsWithIgnoringCase(url, kScheme)) return false;
  const std::string_view rest = url.substr(kScheme.size());
  // The authority ends at the path, the query or the fragment; a user name would sit in it
  // before an "@", and then the host is whatever follows.
  const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  return authority.starts_with(kHost) && isPortNumber(authority.substr(kHost.size()));
}

std::string withQueryParameter(std::string_view url, std::string_view name,
                               std::string_view value) {
  // Without a "#", find gives npos and min turns it into the length, so the fragment appended last
  // is empty.
  const std::size_t fragmentStart = std::min(url.find('#'), url.size());
  const std::string_view beforeFragment = url.substr(0, fragmentStart);
  std::string result(beforeFragment);
  // "/cb" gets "?", "/cb?a=1" gets "&", and "/cb?" needs neither.
  if (beforeFragment.find('?') == std::string_view::npos) {
    result += '?';
  } else if (!beforeFragment.ends_with('?') && !beforeFragment.ends_with('&')) {
    result += '&';
  }
  result += base::queryEscape(name);
  result += '=';
  result += base::queryEscape(value);
  result += url.substr(fragmentStart);
  return result;
}

}  // namespace morvek::refplatform
