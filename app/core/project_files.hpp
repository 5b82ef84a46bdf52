#pragma once

// Whole files the program writes into a project folder.

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include "support/error.hpp"

namespace morvek::app {

// The file's bytes, or none when there is no file at `path`. Error: "read PATH: reason".
base::Result<std::optional<std::string>> readFileIfAny(const std::string& path);

// Writes `content` as the whole file at `path`, created or replaced, which ends up with
// exactly `mode` (the umask and an earlier mode do not count). A symbolic link at `path` is
// refused rather than followed, so the write never lands elsewhere. Errors: "open PATH:
// reason", "write PATH: reason" and the like.
base::Result<void> writeFileReplacing(const std::string& path, std::string_view content,
                                      mode_t mode);

}  // namespace morvek::app
