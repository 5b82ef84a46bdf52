#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/error.hpp"

// The process environment behind one lock. Tool installs change PATH while other threads
// start commands (whose environment is a copy of this one) or look programs up on PATH;
// the C library's getenv/setenv/environ give no such guarantee on their own, so every
// reader and writer of the program goes through here.
namespace morvek::base::environment {

std::optional<std::string> get(const std::string& name);
Result<void> set(const std::string& name, const std::string& value);
Result<void> unset(const std::string& name);

// Reads and replaces one variable atomically: `change` gets the current value (none when
// unset) and returns the new one, or none to leave it as it is.
Result<void> update(
    const std::string& name,
    const std::function<std::optional<std::string>(const std::optional<std::string>&)>& change);

// Every variable as NAME=VALUE.
std::vector<std::string> snapshot();

}  // namespace morvek::base::environment
