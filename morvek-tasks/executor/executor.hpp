#pragma once

#include <sys/types.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "executor/proctracker.hpp"
#include "model/base_names.hpp"
#include "model/records.hpp"
#include "support/cancel.hpp"
#include "support/error.hpp"
#include "support/output_sink.hpp"

namespace morvek::tasks {

struct ExecOpts {
  std::map<std::string, std::string> Env;  // extra variables; the highest layer
  std::string Dir;                         // empty: the program's working directory
  std::shared_ptr<OutputSink> Stdout;      // none: discarded
  std::shared_ptr<OutputSink> Stderr;      // none: discarded
  bool Privileged = false;                 // wins over Mode
  ExecMode Mode = ExecMode::Foreground;
  std::string StepID;      // the step that runs the command, for the caller's own records
  std::string StepName;    // recorded with a tracked background process
  std::string ProjectDir;  // recorded too; the key for stopping one project's processes
  std::string Port;        // recorded too; may be empty
};

struct ExecResult {
  int ExitCode = 0;  // -1: ended by a signal, or no status known
  pid_t PID = 0;     // a background process that goes on running (it leads its group); else 0
};

// Runs one shell command line. A non-zero exit is a result, not an error; errors are
// failures to start, run or wait for the process.
class Executor {
 public:
  virtual ~Executor() = default;
  virtual Result<ExecResult> Execute(const CancelToken& token, const std::string& command,
                                     ExecOpts opts) = 0;
};

// An optional capability of an executor, beside Execute: stopping every background
// process it started. Callers test for it with dynamic_cast.
class TrackedProcessKiller {
 public:
  virtual ~TrackedProcessKiller() = default;
  virtual void KillTracked() = 0;
};

}  // namespace morvek::tasks
