#pragma once

#include <string>
#include <vector>

namespace morvek::tasks::cli {

// `morvek-tasks validate [--strict] FILE`: parses, validates and orders the file's steps.
// Prints "ok", or the error with the place in the file it is about on the line after it.
// Keys the format does not know are reported on standard error with their line and the
// known key they may be a misspelling of: as warnings, or with --strict as errors. Returns
// the exit status: 0 for a valid file, 1 for an invalid one (or one with unknown keys under
// --strict), 2 for wrong arguments.
int validateCommand(const std::vector<std::string>& args);

}  // namespace morvek::tasks::cli
