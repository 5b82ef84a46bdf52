#pragma once

#include <string>

#include "support/error.hpp"

namespace morvek::app {

// Downloads a template's Cowork setup prompt: 15 seconds in all, at most 1 MiB kept (the
// rest is not read), white space trimmed from both ends. Errors: "could not fetch cowork
// prompt: <cause>" or "... HTTP <status>" for an answer outside 2xx, and "reading cowork
// prompt: <cause>" when the body broke off.
base::Result<std::string> fetchCoworkPrompt(const std::string& url);

}  // namespace morvek::app
