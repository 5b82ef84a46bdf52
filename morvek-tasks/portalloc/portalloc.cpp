/*
 * Finds TCP ports that an IPv4 listener can take, for one definition or a whole map of named ones.
 * Allocate scans upward from the preferred port, skips numbers already handed out and probes the
 * others, by default by binding and listening on a short-lived socket. When the scan finds
 * nothing, it takes a port from the system. AllocateAll repeats this name by name, adding each
 * result to the set the next scan skips. The probe sockets are closed before the answer is
 * returned, so a port is found free but not reserved.
 */
#include "portalloc/portalloc.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>

#include "model/base_names.hpp"
#include "support/quote.hpp"

namespace morvek::tasks::portalloc {
namespace {

constexpr int DefaultRange = 100;
constexpr int HighestPort = 65535;

class Socket {
 public:
  Socket() : fd(::socket(AF_INET, SOCK_STREAM, 0)) {
    // A program started by exec while the probe is open would otherwise inherit the descriptor and
    // keep the port taken after the close here.
    if (fd >= 0) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket() {
    if (fd >= 0) ::close(fd);
  }

  int fd;
};

// Binds `socket` to all IPv4 addresses at `port` and listens. No SO_REUSEADDR on purpose:
// on macOS that option lets a wildcard bind succeed beside a listener on one specific address
// (say 127.0.0.1:3000), so the probe would call a taken port free. The price is that a port
// whose old connections sit in TIME_WAIT counts as taken until they expire.
bool listenOn(const Socket& socket, int port) {
  if (socket.fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  address.sin_port = htons(static_cast<uint16_t>(port));
  return ::bind(socket.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
         ::listen(socket.fd, SOMAXCONN) == 0;
}

}  // namespace

void to_json(nlohmann::ordered_json& json, const PortDef& value) {
  json = nlohmann::ordered_json::object();
  json["preferred"] = value.Preferred;
  if (!value.Description.empty()) json["description"] = value.Description;
  if (value.Range != 0) json["range"] = value.Range;
}

bool isPortFree(int port) {
  // Port 0 would bind to a port of the system's choice, and a larger number would wrap in the
  // 16-bit cast: 70000 would probe 4464.
  if (port < 1 || port > HighestPort) return false;
  Socket socket;
  return listenOn(socket, port);
}

Result<int> osAssignedPort() {
  Socket socket;
  // The text is built while the socket is still open, so the close in its destructor cannot change
  // errno first.
  if (!listenOn(socket, 0)) return fail(fmt::format("listen tcp4 :0: {}", std::strerror(errno)));
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (::getsockname(socket.fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return fail(fmt::format("listen tcp4 :0: getsockname: {}", std::strerror(errno)));
  }
  return ntohs(address.sin_port);
}

Result<int> Allocate(const PortDef& def, const std::set<int>& used, const PortProbes& probes) {
  // The sum below is done in long long, so a preferred port near the int limit cannot overflow.
  // Both ends count: 3000 with range 5 tries 3000 to 3005.
  const long long range = def.Range <= 0 ? DefaultRange : def.Range;
  for (long long offset = 0; offset <= range; ++offset) {
    const long long candidate = def.Preferred + offset;
    if (candidate > HighestPort) break;
    const int port = static_cast<int>(candidate);
    if (used.contains(port)) continue;
    if (probes.isFree(port)) return port;
  }
  Result<int> fallback = probes.osPort();
  if (fallback) return fallback;
  // The range in the message is not cut at the highest port, so 65500 with the default range reads
  // 65500–65600.
  return fail(Error::wrap(
      fallback.error(),
      fmt::format("portalloc: no free port in range {}\u2013{} and OS fallback failed: {}",
                  def.Preferred, def.Preferred + range, fallback.error().message())));
}

Result<int> Allocate(const PortDef& def, const std::set<int>& used) {
  return Allocate(def, used, PortProbes{});
}

Result<std::map<std::string, int>> AllocateAll(const std::map<std::string, PortDef>& defs,
                                               const PortProbes& probes) {
  std::map<std::string, int> ports;
  std::set<int> used;
  for (const auto& [name, def] : defs) {
    Result<int> port = Allocate(def, used, probes);
    if (!port) {
      return fail(Error::wrap(port.error(), fmt::format("portalloc: failed to allocate port {}: {}",
                                                        quote(name), port.error().message())));
    }
    ports.emplace(name, *port);
    used.insert(*port);
  }
  return ports;
}

Result<std::map<std::string, int>> AllocateAll(const std::map<std::string, PortDef>& defs) {
  return AllocateAll(defs, PortProbes{});
}

}  // namespace morvek::tasks::portalloc
