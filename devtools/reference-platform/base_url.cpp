#include "base_url.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

namespace morvek::refplatform {
namespace {

// Letters, digits, dots, hyphens, colons and brackets (IPv6): nothing that could change
// the meaning of an address built from it.
bool isPlainHostPort(const std::string& host) {
  if (host.empty() || host.size() > 255) return false;
  return std::ranges::all_of(host, [](unsigned char c) {
    return std::isalnum(c) != 0 || c == '.' || c == '-' || c == ':' || c == '[' || c == ']';
  });
}

}  // namespace

std::string baseURL(const httplib::Request& request, int listeningPort) {
  const std::string host = request.get_header_value("Host");
  if (isPlainHostPort(host)) return "http://" + host;
  return fmt::format("http://127.0.0.1:{}", listeningPort);
}

}  // namespace morvek::refplatform
