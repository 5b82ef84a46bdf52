#pragma once

#include "support/collecting_sink.hpp"

namespace morvek::base::testing {

// Collects everything written to it; safe from any thread.
using base::CollectingSink;

}  // namespace morvek::base::testing
