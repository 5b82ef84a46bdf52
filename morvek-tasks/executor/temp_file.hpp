#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "model/base_names.hpp"
#include "support/error.hpp"

namespace morvek::tasks {

// A new file, readable and writable by the owner only, named after `prefix` + random
// digits + `suffix` in the temporary directory ($TMPDIR, else /tmp): its open descriptor
// (close-on-exec) and its path.
Result<std::pair<int, std::string>> createTempFile(std::string_view prefix,
                                                   std::string_view suffix);

}  // namespace morvek::tasks
