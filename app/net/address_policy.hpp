#pragma once

#include <sys/socket.h>

#include <string>
#include <string_view>
#include <vector>

namespace morvek::app::net {

// Whether `address` (IPv4 or IPv6) is out on the internet, rather than this machine or a
// network behind it: not unspecified, loopback, link-local, private (10/8, 172.16/12,
// 192.168/16, fc00::/7, fec0::/10), shared (100.64/10), IETF-reserved (192.0.0/24,
// 198.18/15, 240/4), multicast or broadcast. An IPv4 address inside an IPv6 one (mapped,
// compatible, or behind the NAT64 prefix 64:ff9b::/96) counts as that IPv4 address. Any
// other family is not public.
bool isPublicAddress(const sockaddr& address);

// The address as text ("127.0.0.1", "::1"), and its port; empty and 0 for other families.
std::string addressText(const sockaddr& address);
long addressPort(const sockaddr& address);

// The text of every address the host of `url` resolves to (a literal address as it is);
// empty when it cannot be found. Schemes libcurl does not fetch (socks5h://...) are read too.
std::vector<std::string> hostAddresses(std::string_view url);

// Whether the host of `url` is on this machine or a network behind it: a literal address
// that is not public, or a name every address of which is not public ("localhost", a
// company's own host). False when the host cannot be found or resolved. Resolving a name
// may take as long as the system's resolver does.
bool hostIsNonPublic(std::string_view url);

}  // namespace morvek::app::net
