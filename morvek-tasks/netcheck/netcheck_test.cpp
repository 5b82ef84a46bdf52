#include "netcheck/netcheck.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

namespace morvek::tasks::netcheck {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A TCP socket bound to 127.0.0.1 on a port of the system's choice.
class LoopbackSocket {
 public:
  LoopbackSocket() : fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    // The zeroed address asks for port 0, which lets the kernel pick a free port; getsockname then
    // reads back which one it was.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
  }
  LoopbackSocket(const LoopbackSocket&) = delete;
  LoopbackSocket& operator=(const LoopbackSocket&) = delete;
  ~LoopbackSocket() { ::close(fd); }

  Endpoint endpoint() const { return {"127.0.0.1", port}; }

  int fd;
  int port;
};

// Bound but not listening: connections are refused.
struct ClosedPort : LoopbackSocket {};

// Listening: the kernel completes connections without anyone accepting them.
struct OpenPort : LoopbackSocket {
  OpenPort() { ::listen(fd, 16); }
};

// Listening with a backlog of 0 and its accept queue filled by connections nobody accepts:
// the kernel drops further SYNs, so a connect hangs until the caller gives up.
struct HangingPort : LoopbackSocket {
  HangingPort() {
    ::listen(fd, 0);
    for (int& filler : fillers) {
      // Non-blocking, because a blocking connect to the full queue would hang this constructor.
      filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      address.sin_port = htons(static_cast<uint16_t>(port));
      ::connect(filler, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    }
    // Waits up to 2 seconds for the first filler alone, so that the queue is occupied before a
    // test dials the port. The second may stay unfinished, which is why nothing waits for it.
    pollfd first{.fd = fillers[0], .events = POLLOUT};
    EXPECT_EQ(::poll(&first, 1, 2000), 1) << "the first filler should be queued";
  }
  ~HangingPort() {
    for (int filler : fillers) ::close(filler);
  }

  int fillers[2];
};

// Cuts to whole milliseconds: 299.9 ms gives 299, which fails a check for at least 300.
std::chrono::milliseconds since(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

TEST(IsOfflineTest, OnlineAsSoonAsOneEndpointAnswers) {
  HangingPort hanging1, hanging2;
  OpenPort open;
  const auto start = Clock::now();
  const Connectivity result =
      IsOffline(CancelToken(), {hanging1.endpoint(), open.endpoint(), hanging2.endpoint()});
  EXPECT_FALSE(result.offline);
  EXPECT_EQ(result.message, "");
  // The default limit of 3 seconds applies here, so less than 2 means the hanging ports were not
  // waited out.
  EXPECT_LT(since(start), 2s);
}

TEST(IsOfflineTest, ResolvesHostNamesAndTriesEachAddress) {
  OpenPort open;  // on 127.0.0.1 only; "localhost" may resolve to ::1 first
  EXPECT_FALSE(IsOffline(CancelToken(), {{"localhost", open.port}}).offline);
}

TEST(IsOfflineTest, OfflineAtOnceWhenEveryConnectionIsRefused) {
  ClosedPort closed1, closed2, closed3;
  const auto start = Clock::now();
  const Connectivity result =
      IsOffline(CancelToken(), {closed1.endpoint(), closed2.endpoint(), closed3.endpoint()});
  EXPECT_TRUE(result.offline);
  EXPECT_EQ(result.message,
            "Your internet connection appears to be down. Please check your connection and try "
            "again.");
  // The third failure brings the finished count up to the number of endpoints, which ends the wait
  // before the limit.
  EXPECT_LT(since(start), 2s);
}

TEST(IsOfflineTest, OfflineWhenNothingAnswersWithinTheLimit) {
  HangingPort hanging1, hanging2, hanging3;
  const auto start = Clock::now();
  const Connectivity result = IsOffline(
      CancelToken(), {hanging1.endpoint(), hanging2.endpoint(), hanging3.endpoint()}, 300ms);
  EXPECT_TRUE(result.offline);
  EXPECT_GE(since(start), 300ms);
  EXPECT_LT(since(start), 2500ms);
}

TEST(IsOfflineTest, CallerCancellationMeansOffline) {
  OpenPort open;
  CancelToken cancelled;
  cancelled.cancel();
  // A token cancelled beforehand wins even over a port that would answer.
  EXPECT_TRUE(IsOffline(cancelled, {open.endpoint()}).offline);

  HangingPort hanging;
  CancelToken caller;
  // Joined at the end of the test before `caller`, which it uses, is destroyed.
  std::jthread canceller([&] {
    std::this_thread::sleep_for(100ms);
    caller.cancel();
  });
  const auto start = Clock::now();
  EXPECT_TRUE(IsOffline(caller, {hanging.endpoint()}).offline);
  EXPECT_LT(since(start), 2s);
}

TEST(IsOfflineTest, DefaultEndpointsInProbeOrder) {
  EXPECT_EQ(
      defaultProbeEndpoints(),
      (std::vector<Endpoint>{{"github.com", 443}, {"registry.yarnpkg.com", 443}, {"1.1.1.1", 53}}));
}

}  // namespace
}  // namespace morvek::tasks::netcheck
