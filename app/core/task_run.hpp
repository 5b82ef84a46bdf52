#pragma once

// What installations and open-with runs share: a task file run on the App's one executor
// with its events sent to the window and its end reported once.

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/operation_types.hpp"
#include "core/records.hpp"
#include "core/shared_pieces.hpp"
#include "support/cancel.hpp"

namespace morvek::app {

// The last element of a path, as a project's name: trailing slashes do not count.
std::string lastPathElement(const std::string& path);

// A task file to run, and where.
struct TaskRun {
  std::string yamlContent;
  std::string workDir;  // the project directory
  TextMap env;
  bool killTracked = false;  // stop every tracked background process before the first step
};

// How a run's events reach the page.
struct RunReporting {
  std::string area;  // of the events' names: "install" or "openwith"
  std::string what;  // names the run in the message of an unexpected end

  // "AREA:run-log" {"logFile": PATH}: once, before the first step event, when the run's log
  // could be made.
  std::string logEvent() const { return area + ":run-log"; }
  // One per step event, in the order reported.
  std::string stepEvent() const { return area + ":step-event"; }
  // Once, after the last step event.
  std::string completeEvent() const { return area + ":complete"; }
  // "AREA:server-ready" {"step_id", "port", "url"}: a background step's port answered, at
  // most once per step; it may come after the completion.
  std::string serverReadyEvent() const { return area + ":server-ready"; }

  // The events above, each with the name of the record it carries, for the bridge's
  // described contract.
  std::vector<std::pair<std::string, std::string>> events() const {
    return {{logEvent(), std::string(recordName<RunLogEvent>)},
            {stepEvent(), std::string(recordName<tasks::StepEvent>)},
            {completeEvent(), std::string(recordName<InstallCompleteEvent>)},
            {serverReadyEvent(), std::string(recordName<ServerReadyEvent>)}};
  }
};

// The two kinds of run the page follows.
inline const RunReporting kInstallReporting{.area = "install", .what = "installation"};
inline const RunReporting kOpenWithReporting{.area = "openwith", .what = "code tool action"};

// Runs the file to its end: the reports go to standard output and to the run's log file as
// workflow commands and to the window as step events. Returns the sending of the completion
// event (naming the log), also when something throws, for the caller to call once the run
// counts as over, so that the page may start the next one as soon as it hears of the end; the run's
// background processes go on sending step events after it, through shared.runEvents, and so does
// the probe of a background step's port (shared.servers). A run that succeeds records its directory
// as a recent project (a failure of that is ignored: the run itself went well).
[[nodiscard]] std::function<void()> runAndReport(SharedPieces& shared,
                                                 const base::CancelToken& token, const TaskRun& run,
                                                 const RunReporting& reporting);

}  // namespace morvek::app
