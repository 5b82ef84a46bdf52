#pragma once

// The engine speaks the project's base (errors and Result, cancellation, text, quoting, the
// environment, the testing helpers) as its own language, unqualified.

namespace morvek::base {}

namespace morvek::tasks {
using namespace morvek::base;
}  // namespace morvek::tasks
