#pragma once

#include <chrono>
#include <functional>

namespace morvek::base::testing {

// Polls `condition` every 10 ms until it holds (true) or `timeout` passes (false).
bool eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds timeout = std::chrono::seconds(10));

}  // namespace morvek::base::testing
