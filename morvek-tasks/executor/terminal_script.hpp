#pragma once

#include <string>

#include "model/base_names.hpp"
#include "support/error.hpp"

namespace morvek::tasks {

// A terminal line goes to the terminal's shell in a new private file (0600) rather than as
// text typed there or on a command line: the line exports the run's variables, secrets
// among them, which the shell's history or the list of processes would show. The file
// removes itself first, whether a shell runs it or sources it, and then runs `line`.
// Returns its path.
Result<std::string> writeSelfRemovingScript(const std::string& line);

}  // namespace morvek::tasks
