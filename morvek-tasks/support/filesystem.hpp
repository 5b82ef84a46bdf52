#pragma once

// The few file system calls that engine and app share, with this program's error texts.

#include <string>

#include "support/error.hpp"

namespace morvek::base {

// The system's text for an errno value ("No such file or directory").
std::string errnoText(int error);

// Creates `path` and its missing ancestors with mode 0755 (less the umask); an existing
// directory, or one that someone else makes meanwhile, is success. Errors read
// "mkdir PATH: reason" and name the directory that could not be made.
Result<void> makeDirectories(const std::string& path);

}  // namespace morvek::base
