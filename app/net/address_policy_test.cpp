/*
 * Checks the address rules on literal addresses and the URL functions on whole URLs. The first
 * test builds socket addresses from text and compares both the verdict and the text written back.
 * The second goes through libcurl's URL parser and the system's resolver, so its "localhost" row
 * depends on how the machine resolves that name.
 */
#include "net/address_policy.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

namespace morvek::app::net {
namespace {

// `text` (an IPv4 or IPv6 address) as a socket address.
sockaddr_storage socketAddress(const std::string& text) {
  sockaddr_storage storage{};
  // Both references view the same storage. The family is set only once the text has parsed, so a
  // bad text leaves it 0, which is neither IPv4 nor IPv6.
  auto& ipv4 = reinterpret_cast<sockaddr_in&>(storage);
  auto& ipv6 = reinterpret_cast<sockaddr_in6&>(storage);
  if (inet_pton(AF_INET, text.c_str(), &ipv4.sin_addr) == 1) {
    ipv4.sin_family = AF_INET;
  } else if (inet_pton(AF_INET6, text.c_str(), &ipv6.sin6_addr) == 1) {
    ipv6.sin6_family = AF_INET6;
  } else {
    ADD_FAILURE() << "not an address: " << text;
  }
  return storage;
}

TEST(AddressPolicyTest, OnlyInternetAddressesArePublic) {
  struct Case {
    std::string address;
    bool isPublic;
  };
  const Case cases[] = {
      {"8.8.8.8", true},
      {"1.1.1.1", true},
      {"172.32.0.1", true},
      {"100.128.0.1", true},
      {"223.255.255.255", true},
      {"0.0.0.0", false},
      {"127.0.0.1", false},
      {"127.255.255.254", false},
      {"10.1.2.3", false},
      {"172.16.0.1", false},
      {"172.31.255.255", false},
      {"192.168.1.1", false},
      {"169.254.169.254", false},
      {"100.64.0.1", false},
      {"192.0.0.8", false},
      {"198.18.0.1", false},
      {"224.0.0.1", false},
      {"240.0.0.1", false},
      {"255.255.255.255", false},
      {"2001:4860:4860::8888", true},
      {"::ffff:8.8.8.8", true},
      {"::", false},
      {"::1", false},
      {"fe80::1", false},
      {"febf::1", false},
      {"fec0::1", false},
      {"fc00::1", false},
      {"fd12:3456::1", false},
      {"ff02::1", false},
      {"::ffff:127.0.0.1", false},
      {"::ffff:10.0.0.1", false},
      {"::169.254.169.254", false},
      {"64:ff9b::a00:1", false},
  };
  for (const Case& c : cases) {
    const sockaddr_storage address = socketAddress(c.address);
    EXPECT_EQ(isPublicAddress(reinterpret_cast<const sockaddr&>(address)), c.isPublic) << c.address;
    EXPECT_EQ(addressText(reinterpret_cast<const sockaddr&>(address)), c.address);
  }
}

TEST(AddressPolicyTest, HostIsNonPublicWhenAllItsAddressesAre) {
  struct Case {
    std::string url;
    bool nonPublic;
  };
  // Ports, user information, brackets and a missing scheme must not hide the host.
  const Case cases[] = {
      {"http://127.0.0.1:8080/templates.json", true},
      {"http://user:pw@192.168.1.2/templates.json?x=1", true},
      {"http://[::1]:8080/", true},
      {"http://localhost/templates.json", true},
      {"127.0.0.1:8080/templates.json", true},
      {"https://8.8.8.8/templates.json", false},
      {"https://[2001:4860:4860::8888]/", false},
      // Nothing resolves it: it counts as public, so the stricter rule applies.
      {"https://templates.invalid/templates.json", false},
      {"", false},
      {"http://", false},
  };
  for (const Case& c : cases) EXPECT_EQ(hostIsNonPublic(c.url), c.nonPublic) << c.url;

  // The port is not part of the result, and the address is expected exactly once.
  EXPECT_EQ(hostAddresses("socks5h://127.0.0.1:1080"), std::vector<std::string>{"127.0.0.1"});
  EXPECT_EQ(hostAddresses("proxy.invalid:3128"), std::vector<std::string>{});
}

}  // namespace
}  // namespace morvek::app::net
