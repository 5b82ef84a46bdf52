/*
 * Finds out whether a server on the loopback address accepts TCP connections. A single probe
 * starts a non-blocking connect and waits for its outcome; the waiting function repeats that probe
 * until it succeeds or a reason to stop appears.
 */
#include "core/port_probe.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace morvek::app {
namespace {

// Closes the socket when it goes.
struct SocketHandle {
  int fd = -1;
  ~SocketHandle() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

bool acceptsConnection(uint16_t port, base::Duration timeout) {
  SocketHandle socket{::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)};
  if (socket.fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Non-blocking, so that a listener whose queue is full cannot hold the probe up.
  if (::connect(socket.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
    return true;
  }
  if (errno != EINPROGRESS) return false;
  pollfd waiting{.fd = socket.fd, .events = POLLOUT, .revents = 0};
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(timeout).count();
  // A negative timeout would make poll wait forever, hence the floor of 0. A return of 0 is a
  // timeout and -1 an error; both count as not accepting.
  if (::poll(&waiting, 1, static_cast<int>(std::max<int64_t>(millis, 0))) != 1) return false;
  int failure = 0;
  socklen_t length = sizeof failure;
  // A refused connection also wakes poll, so only SO_ERROR tells whether the connect succeeded.
  if (::getsockopt(socket.fd, SOL_SOCKET, SO_ERROR, &failure, &length) != 0) return false;
  return failure == 0;
}

bool waitUntilListening(const base::CancelToken& token, uint16_t port,
                        const std::function<bool()>& stillRunning, PortProbeTiming timing) {
  const auto end = base::CancelToken::Clock::now() + timing.limit;
  while (!token.cancelled() && stillRunning()) {
    if (acceptsConnection(port, timing.interval)) return true;
    const auto now = base::CancelToken::Clock::now();
    if (now >= end) return false;
    // The last pause is cut to the time left, and one more attempt follows it: with 100 ms of the
    // limit left, it sleeps 100 ms instead of 250 and tries once more before giving up.
    token.sleepFor(std::min<base::Duration>(timing.interval, end - now));
  }
  return false;
}

}  // namespace morvek::app
