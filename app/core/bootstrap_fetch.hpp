#pragma once

#include <string>

#include "support/error.hpp"

namespace morvek::app {

// Downloads a template's bootstrap task file: 30 seconds in all, at most 5 MiB kept (the
// rest is not read). Errors: "could not fetch bootstrap YAML: <cause>" or "... HTTP <status>"
// for an answer outside 2xx, and "reading bootstrap YAML: <cause>" when the body broke off.
base::Result<std::string> fetchBootstrapYAML(const std::string& url);

}  // namespace morvek::app
