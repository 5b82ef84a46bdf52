#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "netcheck/netcheck.hpp"

namespace morvek::app {

// What the App takes from the outside world that tests point elsewhere. The defaults are
// the program's own.
struct AppOptions {
  // Claude Desktop counts as installed when this path exists.
  std::string claudeDesktopPath = "/Applications/Claude.app";
  // How long a browser sign-in waits for the platform's redirect to the loopback callback.
  std::chrono::milliseconds signInTimeLimit = std::chrono::minutes(5);
  // What a failed command's connectivity check dials in the runs the App starts.
  std::vector<tasks::netcheck::Endpoint> probeEndpoints = tasks::netcheck::defaultProbeEndpoints();
};

}  // namespace morvek::app
