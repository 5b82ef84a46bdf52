#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "support/error.hpp"

namespace morvek::base {

using Duration = std::chrono::nanoseconds;

// Parses compact duration text: an optional sign, then one or more pairs of a decimal
// number (a fraction is allowed) and a unit of ns, us (also µs or μs), ms, s, m or h,
// as in "500ms", "1m30s" or "-1.5h". A lone "0" is valid too.
Result<Duration> parseDuration(std::string_view text);

// Prints a duration in the same form: "1h2m3.5s", "1m30s", "3s", "2h0m0s"; below one
// second in the largest fitting unit of ms, µs and ns ("500ms", "1.5ms"); zero as "0s".
std::string formatDuration(Duration duration);

}  // namespace morvek::base
