/*
 * Tests the port allocator both against real listeners on this machine and with replaced probes
 * that record their calls or fail on demand. The real-socket tests mostly take a base port from
 * freeBlock, occupy it with HeldPort and check where the scan goes next. They rely on no other
 * program taking those ports in between, since freeBlock does not hold what it finds. The probe
 * tests open no sockets, so their port numbers can be fixed.
 */
#include "portalloc/portalloc.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <random>

namespace morvek::tasks::portalloc {
namespace {

// Holds a listener on `port` for the life of the object. When something else already holds
// the port, the port is taken all the same, which is all the tests need.
class HeldPort {
 public:
  explicit HeldPort(int port, const char* address = "0.0.0.0")
      : fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, address, &where.sin_addr);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&where), sizeof where) == 0) ::listen(fd, 1);
  }
  // A copy would close the same descriptor a second time, perhaps after the number was reused for
  // another file.
  HeldPort(const HeldPort&) = delete;
  HeldPort& operator=(const HeldPort&) = delete;
  ~HeldPort() { ::close(fd); }

 private:
  int fd;
};

// The first of `count` consecutive free ports, searched below the usual ephemeral range so
// outgoing connections of other programs are unlikely to take them meanwhile.
int freeBlock(int count) {
  std::mt19937 random(std::random_device{}());
  // A random start makes it unlikely that test runs going on at once settle on the same ports.
  std::uniform_int_distribution<int> start(20000, 30000);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const int first = start(random);
    bool allFree = true;
    // Stops at the first taken port; the next attempt then draws a new start instead of moving on
    // by one.
    for (int port = first; port < first + count && allFree; ++port) allFree = isPortFree(port);
    if (allFree) return first;
  }
  // Records a failure without ending the test, so the caller goes on with 0 as its base.
  ADD_FAILURE() << "no block of " << count << " free ports found";
  return 0;
}

TEST(AllocateTest, ScansUpFromPreferredPastTakenAndUsedPorts) {
  const int base = freeBlock(3);
  EXPECT_EQ(Allocate({.Preferred = base}, {}).value(), base);
  {
    // The block ends this listener's life before the loopback one is made. While both were alive,
    // the second bind would fail unnoticed and the last check would prove nothing about a single
    // address.
    HeldPort onAllAddresses(base);
    EXPECT_FALSE(isPortFree(base));
    EXPECT_EQ(Allocate({.Preferred = base}, {}).value(), base + 1);
    EXPECT_EQ(Allocate({.Preferred = base}, {base + 1}).value(), base + 2);
  }
  // A listener on one address only still blocks a listener on all of them.
  HeldPort onLoopback(base, "127.0.0.1");
  EXPECT_EQ(Allocate({.Preferred = base}, {}).value(), base + 1);
}

// Both names want the same port. "api" gets it although "web" is listed first, because the map is
// walked in key order, and "web" moves up by one.
TEST(AllocateTest, NamesInByteOrderNeverShareAPort) {
  const int base = freeBlock(2);
  const auto ports = AllocateAll({{"web", {.Preferred = base}}, {"api", {.Preferred = base}}});
  ASSERT_TRUE(ports.has_value()) << ports.error().message();
  EXPECT_EQ(*ports, (std::map<std::string, int>{{"api", base}, {"web", base + 1}}));
}

// The ranges include both ends, so 100 gives 101 probes and 5 gives 6. With 3000 and 3003 used,
// 3001, 3002, 3004 and 3005 remain, which is four. From 65530 the scan ends at 65535 after six,
// whatever the range.
TEST(AllocateTest, ProbesEachCandidateOnceInOrderUpToTheLastPort) {
  struct Case {
    PortDef def;
    std::set<int> used;
    int firstProbe;
    int probes;
  };
  const Case cases[] = {
      {{.Preferred = 3000, .Range = 0}, {}, 3000, 101},
      {{.Preferred = 3000, .Range = -7}, {}, 3000, 101},
      {{.Preferred = 3000, .Range = 5}, {}, 3000, 6},
      {{.Preferred = 3000, .Range = 5}, {3000, 3003}, 3001, 4},
      {{.Preferred = 65530, .Range = 100}, {}, 65530, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.def.Preferred << " range " << c.def.Range);
    std::vector<int> probed;
    const PortProbes probes{.isFree =
                                [&](int port) {
                                  probed.push_back(port);
                                  // Refusing each port makes the scan run to its end, so 47000 can
                                  // only come from the fallback.
                                  return false;
                                },
                            .osPort = [] { return Result<int>(47000); }};
    EXPECT_EQ(Allocate(c.def, c.used, probes).value(), 47000);
    ASSERT_EQ(probed.size(), static_cast<size_t>(c.probes));
    EXPECT_EQ(probed.front(), c.firstProbe);
    EXPECT_TRUE(std::is_sorted(probed.begin(), probed.end()));
    for (int port : probed) EXPECT_FALSE(c.used.contains(port));
  }
}

TEST(AllocateTest, FallsBackToASystemPortWhenTheTopOfTheRangeIsTaken) {
  // HeldPort can be neither copied nor moved, so the vector holds pointers that it can shift when
  // it grows.
  std::vector<std::unique_ptr<HeldPort>> held;
  for (int port = 65530; port <= 65535; ++port) held.push_back(std::make_unique<HeldPort>(port));
  const Result<int> port = Allocate({.Preferred = 65530}, {});
  ASSERT_TRUE(port.has_value()) << port.error().message();
  EXPECT_TRUE(*port >= 1 && *port < 65530) << *port;  // none of the held ones
}

TEST(AllocateTest, FailedFallbackErrorsNameTheRangeAndKeepTheCause) {
  const Error listenFailure = Error::sentinel("listen tcp4 :0: too many open files");
  // Only 4000 is free, so below "api" succeeds without the fallback, while "web" tries 5000 to
  // 5002 and then fails the whole call.
  const PortProbes probes{.isFree = [](int port) { return port == 4000; },
                          .osPort = [&] { return Result<int>(fail(listenFailure)); }};

  const auto single = Allocate({.Preferred = 65500, .Range = 0}, {}, probes);
  ASSERT_FALSE(single.has_value());
  EXPECT_EQ(single.error().message(),
            "portalloc: no free port in range 65500\u201365600 and OS fallback failed: "
            "listen tcp4 :0: too many open files");
  EXPECT_TRUE(is(single.error(), listenFailure));

  const auto all =
      AllocateAll({{"api", {.Preferred = 4000}}, {"web", {.Preferred = 5000, .Range = 2}}}, probes);
  ASSERT_FALSE(all.has_value());
  EXPECT_EQ(all.error().message(),
            "portalloc: failed to allocate port \"web\": portalloc: no free port in range "
            "5000\u20135002 and OS fallback failed: listen tcp4 :0: too many open files");
  // The cause is still recognised after two wraps, one by Allocate and one by AllocateAll.
  EXPECT_TRUE(is(all.error(), listenFailure));
}

TEST(OsAssignedPortTest, GivesAPortThatIsFreeAgain) {
  const Result<int> port = osAssignedPort();
  ASSERT_TRUE(port.has_value()) << port.error().message();
  EXPECT_GT(*port, 0);
  // The listener that found the port was closed on return and never accepted a connection, so
  // nothing lingers to block a new bind.
  EXPECT_TRUE(isPortFree(*port));
  EXPECT_FALSE(isPortFree(0));
  EXPECT_FALSE(isPortFree(70000));
}

// Comparing whole strings works because ordered_json keeps the keys in the order they were
// inserted.
TEST(PortDefTest, JsonLeavesOutEmptyDescriptionAndZeroRange) {
  EXPECT_EQ(nlohmann::ordered_json(PortDef{.Preferred = 3000}).dump(), R"({"preferred":3000})");
  EXPECT_EQ(
      nlohmann::ordered_json(PortDef{.Preferred = 3000, .Description = "web", .Range = 5}).dump(),
      R"({"preferred":3000,"description":"web","range":5})");
}

}  // namespace
}  // namespace morvek::tasks::portalloc
