#pragma once

#include <string>

#include "model/base_names.hpp"
#include "support/error.hpp"

namespace morvek::tasks::cli {

// The text of a task file: FILE, or standard input for "-". Errors name the failed
// operation and the reason ("open FILE: No such file or directory").
Result<std::string> readTaskFile(const std::string& path);

}  // namespace morvek::tasks::cli
