#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "output/ghactions.hpp"
#include "support/error.hpp"

namespace morvek::app {

// One run's log: its path, and the formatter that writes every report of the run to it as
// a workflow-command line (what the program also prints on standard output). The formatter
// owns the file; a run's background process that reports after the run has ended still
// writes to it.
struct RunLog {
  std::string path;
  std::shared_ptr<tasks::GHActionsFormatter> formatter;
};

// The complete output of every run, one file per run in the user's state directory
// (`$XDG_STATE_HOME/morvek/runs/`, by default `~/.local/state/morvek/runs/`; on macOS
// `~/Library/Logs/Morvek/runs/`), readable by the user alone. The page shows a slow
// reader's run with lines left out; the log always has them all. The newest kKeptRuns logs
// are kept.
class RunLogs {
 public:
  static constexpr size_t kKeptRuns = 50;

  // The directory as the environment names it now; fails without a home.
  static base::Result<std::string> defaultDirectory();

  // Creates the log of a run in `projectDir` starting at `start`, named after the project's
  // folder and the time ("site-one-20261217-130518.log"), and removes the oldest logs beyond
  // kKeptRuns.
  static base::Result<RunLog> create(const std::string& projectDir,
                                     std::chrono::system_clock::time_point start);

  // Whether `path` names an existing run log: a regular file, straight inside the directory,
  // with a log's name.
  static bool isRunLog(const std::string& path);
};

}  // namespace morvek::app
