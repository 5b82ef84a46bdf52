#pragma once

#include <string>
#include <vector>

namespace morvek::tasks::cli {

// `morvek-tasks run FILE [--workdir DIR] [--env NAME=VALUE]... [--json] [--stop-background]`:
// runs the file with workflow-command output on standard output. Returns the exit status:
// 0 when the run succeeded, 1 when it did not, 2 when it could not start or the arguments
// are wrong. Background processes it started run until SIGINT or SIGTERM (or, with
// --stop-background, until the run ends) and are stopped before it returns.
int runCommand(const std::vector<std::string>& args);

}  // namespace morvek::tasks::cli
