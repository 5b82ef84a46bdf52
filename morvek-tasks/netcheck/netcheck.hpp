#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "model/base_names.hpp"
#include "support/cancel.hpp"
#include "support/duration.hpp"

namespace morvek::tasks::netcheck {

struct Endpoint {
  std::string host;
  int port;
  friend bool operator==(const Endpoint&, const Endpoint&) = default;
};

// Well-known hosts that answer TCP connections; any one answering means we are online.
// Whoever runs the check may name others (tests name loopback listeners, so that nothing
// leaves the machine).
std::vector<Endpoint> defaultProbeEndpoints();

// How long the probe waits for any endpoint to answer.
inline constexpr Duration ProbeTimeout = std::chrono::seconds(3);

inline constexpr std::string_view OfflineMessage =
    "Your internet connection appears to be down. Please check your connection and try again.";

struct Connectivity {
  bool offline;
  std::string message;  // OfflineMessage when offline, else empty
};

// Dials every endpoint at once and answers on the first connection, or offline when
// every attempt failed or the time ran out. Never takes much longer than ProbeTimeout.
Connectivity IsOffline(const CancelToken& token,
                       const std::vector<Endpoint>& endpoints = defaultProbeEndpoints(),
                       Duration limit = ProbeTimeout);

}  // namespace morvek::tasks::netcheck
