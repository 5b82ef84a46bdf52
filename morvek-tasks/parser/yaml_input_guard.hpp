#pragma once

#include <string_view>

#include "model/base_names.hpp"
#include "support/error.hpp"

namespace morvek::tasks {

// Refuses, with "yaml: line N: reason", text that libfyaml 0.7.12 mishandles instead of
// reporting: bytes that are not UTF-8 of YAML's characters (a stray byte in a directive
// makes it loop for ever; one in a comment, or a NUL byte, ends the stream silently),
// and the one shape of explicit key that makes it free memory twice.
Result<void> checkInputForLibfyaml(std::string_view text);

}  // namespace morvek::tasks
