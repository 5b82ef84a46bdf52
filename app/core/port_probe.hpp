#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

#include "support/cancel.hpp"

namespace morvek::app {

// How often and how long a development server's port is tried.
struct PortProbeTiming {
  base::Duration interval = std::chrono::milliseconds(250);
  base::Duration limit = std::chrono::seconds(60);
};

// Tries to connect to 127.0.0.1:`port` once now and then once every interval, until a
// connection is accepted (true) or, without one, the limit has passed, the token is
// cancelled or `stillRunning` answers false (false). A refused or unanswered attempt is no
// error: the server may simply not be listening yet.
bool waitUntilListening(const base::CancelToken& token, uint16_t port,
                        const std::function<bool()>& stillRunning, PortProbeTiming timing = {});

// Whether something accepts a TCP connection on 127.0.0.1:`port` within `timeout`.
bool acceptsConnection(uint16_t port, base::Duration timeout);

}  // namespace morvek::app
