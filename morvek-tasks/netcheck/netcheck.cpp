#include "netcheck/netcheck.hpp"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>

#include "model/base_names.hpp"
#include "support/background_threads.hpp"

namespace morvek::tasks::netcheck {
namespace {

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd >= 0) ::close(fd);
  }

  int fd;
};

// Shared by IsOffline and its connection attempts, which may still be finishing after it
// returned; each attempt holds its own reference.
struct ProbeState {
  std::mutex mutex;  // guards `reachable` and `finished`
  std::condition_variable_any changed;
  bool reachable = false;
  size_t finished = 0;
};

// Connects to one address, or gives up when `wake` becomes readable (the token fired).
bool connectAddress(const addrinfo& address, int wake) {
#if defined(__linux__)
  // Close-on-exec from the start: a command started meanwhile must not inherit the socket.
  FileDescriptor socket(::socket(address.ai_family, address.ai_socktype | SOCK_CLOEXEC, 0));
  if (socket.fd < 0) return false;
#else
  // The type flags are Linux's; our own commands start with nothing inherited there anyway.
  FileDescriptor socket(::socket(address.ai_family, address.ai_socktype, 0));
  if (socket.fd < 0) return false;
  ::fcntl(socket.fd, F_SETFD, FD_CLOEXEC);
#endif
  ::fcntl(socket.fd, F_SETFL, ::fcntl(socket.fd, F_GETFL) | O_NONBLOCK);
  if (::connect(socket.fd, address.ai_addr, address.ai_addrlen) == 0) return true;
  if (errno != EINPROGRESS) return false;
  pollfd waits[2] = {{.fd = socket.fd, .events = POLLOUT}, {.fd = wake, .events = POLLIN}};
  while (::poll(waits, 2, -1) < 0) {
    if (errno != EINTR) return false;
  }
  if (waits[1].revents != 0) return false;
  int error = 0;
  socklen_t length = sizeof error;
  return ::getsockopt(socket.fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
}

// Opens a TCP connection to `endpoint` and closes it again. Name resolution cannot be
// interrupted, but IsOffline stops waiting for it when the token fires.
bool canConnect(const Endpoint& endpoint, const CancelToken& token) {
  if (token.cancelled()) return false;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(endpoint.port);
  if (::getaddrinfo(endpoint.host.c_str(), service.c_str(), &hints, &found) != 0) return false;
  std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> addresses(found, ::freeaddrinfo);

  // A pipe whose read end becomes readable when the token fires.
  int wakeFds[2];
#if defined(__linux__)
  if (::pipe2(wakeFds, O_CLOEXEC) != 0) return false;
#else
  if (::pipe(wakeFds) != 0) return false;
  ::fcntl(wakeFds[0], F_SETFD, FD_CLOEXEC);
  ::fcntl(wakeFds[1], F_SETFD, FD_CLOEXEC);
#endif
  FileDescriptor wakeRead(wakeFds[0]);
  FileDescriptor wakeWrite(wakeFds[1]);
  ::fcntl(wakeWrite.fd, F_SETFL, O_NONBLOCK);
  // Declared after the pipe so it is unregistered before the descriptors close.
  std::stop_callback onCancel(token.stopToken(), [fd = wakeWrite.fd] {
    const char wake = 1;
    [[maybe_unused]] const ssize_t written = ::write(fd, &wake, 1);
  });
  for (const addrinfo* address = addresses.get(); address != nullptr; address = address->ai_next) {
    if (token.cancelled()) return false;
    if (connectAddress(*address, wakeRead.fd)) return true;
  }
  return false;
}

// The connection attempts of every check, owned by the program rather than by the check:
// an attempt stuck in name resolution, which nothing can interrupt, must not hold up the
// answer. Every other wait of an attempt ends when its check answers; the program's end
// waits for those still resolving, as long as the system resolver's own time limit.
BackgroundThreads& probeAttempts() {
  static BackgroundThreads attempts;
  return attempts;
}

}  // namespace

std::vector<Endpoint> defaultProbeEndpoints() {
  return {{"github.com", 443}, {"registry.yarnpkg.com", 443}, {"1.1.1.1", 53}};
}

Connectivity IsOffline(const CancelToken& token, const std::vector<Endpoint>& endpoints,
                       Duration limit) {
  const CancelToken probeToken = token.withTimeout(limit);
  auto state = std::make_shared<ProbeState>();
  for (const Endpoint& endpoint : endpoints) {
    // Each attempt keeps the state and the token alive through its own copies.
    const auto attempt = [state, endpoint, probeToken](std::stop_token programEnds) {
      std::stop_callback stopWithProgram(programEnds, [&] { probeToken.cancel(); });
      const bool connected = canConnect(endpoint, probeToken);
      std::lock_guard guard(state->mutex);
      state->reachable = state->reachable || connected;
      ++state->finished;
      state->changed.notify_all();
    };
    try {
      probeAttempts().start(attempt);
    } catch (const std::system_error&) {
      std::lock_guard guard(state->mutex);
      ++state->finished;
    }
  }

  bool reachable = false;
  {
    std::unique_lock lock(state->mutex);
    // The token firing ends every attempt still running in failure, so it means "all
    // finished" even while a resolution is still blocked.
    state->changed.wait(lock, probeToken.stopToken(),
                        [&] { return state->reachable || state->finished == endpoints.size(); });
    reachable = state->reachable;
  }
  probeToken.cancel();
  if (reachable) return {false, ""};
  return {true, std::string(OfflineMessage)};
}

}  // namespace morvek::tasks::netcheck
