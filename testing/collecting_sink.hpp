#pragma once

#include "support/collecting_sink.hpp"

namespace morvek::tasks::testing {

// Collects everything written to it; safe from any thread.
using tasks::CollectingSink;

}  // namespace morvek::tasks::testing
