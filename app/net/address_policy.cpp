/*
 * Decides whether a socket address is public, and answers the same question for the host of a URL.
 * IPv4 addresses are compared with a table of ranges; IPv6 addresses that carry an IPv4 one are
 * judged by that table too, and the others by their leading bits. For a URL, libcurl's parser
 * extracts the host, the system's resolver turns it into addresses, and each of them goes through
 * the same check or is written out as text. There is no shared state and no caching: each call on
 * a URL resolves the name again.
 */
#include "net/address_policy.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netdb.h>
#include <netinet/in.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>

namespace morvek::app::net {
namespace {

// The network is in host byte order with its host bits zero; otherwise the masked comparison could
// never match.
struct Ipv4Range {
  uint32_t network;
  int prefix;
};

// Everything that is not on the internet, for IPv4.
constexpr Ipv4Range kNonPublicIpv4[] = {
    {0x00000000, 8},   // "this network"; 0.0.0.0 reaches this machine
    {0x0A000000, 8},   // private
    {0x64400000, 10},  // shared address space (carrier-grade NAT)
    {0x7F000000, 8},   // loopback
    {0xA9FE0000, 16},  // link-local, where cloud machines keep their metadata service
    {0xAC100000, 12},  // private
    {0xC0000000, 24},  // IETF protocol assignments
    {0xC0A80000, 16},  // private
    {0xC6120000, 15},  // benchmarking
    {0xE0000000, 4},   // multicast
    {0xF0000000, 4},   // reserved, and the broadcast address
};

bool isPublicIpv4(uint32_t address) {
  for (const Ipv4Range& range : kNonPublicIpv4) {
    const uint32_t mask = ~uint32_t{0} << (32 - range.prefix);
    if ((address & mask) == range.network) return false;
  }
  return true;
}

uint32_t ipv4At(const uint8_t* bytes) {
  return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 |
         uint32_t{bytes[3]};
}

bool startsWith(const uint8_t* bytes, std::initializer_list<uint8_t> prefix) {
  return std::memcmp(bytes, prefix.begin(), prefix.size()) == 0;
}

bool isPublicIpv6(const in6_addr& address) {
  const uint8_t* bytes = address.s6_addr;
  // ::ffff:a.b.c.d (mapped), ::a.b.c.d (compatible, which covers :: and ::1) and
  // 64:ff9b::a.b.c.d (NAT64) reach the IPv4 address.
  if (startsWith(bytes, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff}) ||
      startsWith(bytes, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}) ||
      startsWith(bytes, {0, 0x64, 0xff, 0x9b, 0, 0, 0, 0, 0, 0, 0, 0})) {
    return isPublicIpv4(ipv4At(bytes + 12));
  }
  if ((bytes[0] & 0xfe) == 0xfc) return false;                      // fc00::/7 unique local
  // A /10 prefix is the first byte and the top two bits of the second: 0xBF & 0xC0 is 0x80, so
  // febf::1 still belongs here.
  if (bytes[0] == 0xfe && (bytes[1] & 0xc0) == 0x80) return false;  // fe80::/10 link-local
  if (bytes[0] == 0xfe && (bytes[1] & 0xc0) == 0xc0) return false;  // fec0::/10 site-local
  if (bytes[0] == 0xff) return false;                               // multicast
  return true;
}

// The host of `url` as libcurl reads it (IPv6 without brackets); empty when there is none.
std::string hostOf(std::string_view url) {
  const std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), curl_url_cleanup);
  if (!parsed) return {};
  // A string_view need not end in a null byte, which libcurl's call requires.
  const std::string text(url);
  if (curl_url_set(parsed.get(), CURLUPART_URL, text.c_str(),
                   CURLU_DEFAULT_SCHEME | CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return {};
  }
  char* host = nullptr;
  if (curl_url_get(parsed.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK || host == nullptr) {
    return {};
  }
  // libcurl allocated the text, so it is copied before it is freed.
  std::string result(host);
  curl_free(host);
  // getaddrinfo does not accept the brackets a URL puts around an IPv6 address.
  if (result.size() >= 2 && result.front() == '[' && result.back() == ']') {
    result = result.substr(1, result.size() - 2);
  }
  return result;
}

// Every address the host of `url` resolves to, in the resolver's order.
std::vector<sockaddr_storage> resolveHost(std::string_view url) {
  const std::string host = hostOf(url);
  if (host.empty()) return {};
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Without a socket type the resolver may list the same address once for each type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) return {};
  std::vector<sockaddr_storage> addresses;
  for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
    if (entry->ai_addrlen > sizeof(sockaddr_storage)) continue;
    // Copied by value, because freeaddrinfo releases the entries. The port stays 0, as no service
    // was asked for.
    sockaddr_storage address{};
    std::memcpy(&address, entry->ai_addr, entry->ai_addrlen);
    addresses.push_back(address);
  }
  freeaddrinfo(found);
  return addresses;
}

const sockaddr& asSockaddr(const sockaddr_storage& storage) {
  return reinterpret_cast<const sockaddr&>(storage);
}

}  // namespace

bool isPublicAddress(const sockaddr& address) {
  if (address.sa_family == AF_INET) {
    const auto& ipv4 = reinterpret_cast<const sockaddr_in&>(address);
    // The socket address is in network byte order, the table in host order.
    return isPublicIpv4(ntohl(ipv4.sin_addr.s_addr));
  }
  if (address.sa_family == AF_INET6) {
    return isPublicIpv6(reinterpret_cast<const sockaddr_in6&>(address).sin6_addr);
  }
  return false;
}

std::string addressText(const sockaddr& address) {
  // The longest IPv6 text and its null byte fit, and so does any IPv4 text.
  std::array<char, INET6_ADDRSTRLEN> text{};
  const void* bytes = nullptr;
  if (address.sa_family == AF_INET) {
    bytes = &reinterpret_cast<const sockaddr_in&>(address).sin_addr;
  } else if (address.sa_family == AF_INET6) {
    bytes = &reinterpret_cast<const sockaddr_in6&>(address).sin6_addr;
  } else {
    return {};
  }
  if (inet_ntop(address.sa_family, bytes, text.data(), text.size()) == nullptr) return {};
  return text.data();
}

long addressPort(const sockaddr& address) {
  if (address.sa_family == AF_INET) {
    return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
  }
  if (address.sa_family == AF_INET6) {
    return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
  }
  return 0;
}

std::vector<std::string> hostAddresses(std::string_view url) {
  std::vector<std::string> texts;
  for (const sockaddr_storage& address : resolveHost(url)) {
    texts.push_back(addressText(asSockaddr(address)));
  }
  return texts;
}

bool hostIsNonPublic(std::string_view url) {
  const std::vector<sockaddr_storage> addresses = resolveHost(url);
  // none_of is true for an empty list, so without the first test a host that cannot be resolved
  // would count as non-public. One public address among several is enough for false.
  return !addresses.empty() && std::ranges::none_of(addresses, [](const auto& address) {
    return isPublicAddress(asSockaddr(address));
  });
}

}  // namespace morvek::app::net
