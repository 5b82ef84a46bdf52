#include "core/task_run.hpp"

#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "core/run_log.hpp"
#include "log/log.hpp"
#include "output/callback.hpp"
#include "output/ghactions.hpp"
#include "output/multi.hpp"
#include "steprunner/run.hpp"

namespace morvek::app {
namespace {

// One run's events to the window, in the order they are reported, with the completion
// event after the run's last step. A background process of the run (a development server)
// goes on reporting after the completion: a late address or a crash still reaches the
// page, until the process ends, is stopped, or the program closes the outlet.
class RunEvents {
 public:
  RunEvents(std::shared_ptr<RunEventOutlet> outlet, const RunReporting& reporting)
      : outlet_(std::move(outlet)), reporting_(reporting) {}

  void log(const std::string& path) { send(reporting_.logEvent(), RunLogEvent{.LogFile = path}); }
  void step(const tasks::StepEvent& event) { send(reporting_.stepEvent(), event); }
  void complete(const InstallCompleteEvent& event) { send(reporting_.completeEvent(), event); }
  void serverReady(const ServerReadyEvent& event) { send(reporting_.serverReadyEvent(), event); }

 private:
  template <typename Record>
  void send(const std::string& name, const Record& record) {
    std::lock_guard guard(mutex_);
    outlet_->emit(name, nlohmann::ordered_json(record));
  }

  const std::shared_ptr<RunEventOutlet> outlet_;
  const RunReporting reporting_;
  std::mutex mutex_;  // held while sending, which keeps the report order
};

InstallCompleteEvent runToCompletion(SharedPieces& shared, const base::CancelToken& token,
                                     const TaskRun& run, const std::optional<RunLog>& log,
                                     tasks::CallbackFormatter::EventFunc onStepEvent,
                                     ServerWatch::OnReady onServerReady) {
  std::vector<std::shared_ptr<tasks::Formatter>> formatters{
      tasks::NewGHActionsFormatter(std::cout)};
  if (log) formatters.push_back(log->formatter);
  formatters.push_back(tasks::NewCallbackFormatter(std::move(onStepEvent)));
  auto sink = std::make_shared<tasks::MultiFormatter>(std::move(formatters));
  auto result = tasks::steprunner::RunString(
      token, run.yamlContent,
      {.formatter = sink,
       .workDir = run.workDir,
       .env = run.env,
       .executor = shared.servers.watching(shared.executor, std::move(onServerReady)),
       .killTracked = run.killTracked,
       .probeEndpoints = shared.options.probeEndpoints});
  if (!result) return {.Error = result.error().message()};
  InstallCompleteEvent complete{.Success = result->Success,
                                .Steps = std::move(result->Steps),
                                .Duration = runDurationText(result->Duration)};
  if (complete.Success) {
    (void)shared.db->AddRecentProject(run.workDir, lastPathElement(run.workDir));
  }
  return complete;
}

}  // namespace

std::string lastPathElement(const std::string& path) {
  const size_t end = path.find_last_not_of('/');
  if (end == std::string::npos) return path.empty() ? "." : "/";
  const size_t slash = path.rfind('/', end);
  return path.substr(slash == std::string::npos ? 0 : slash + 1,
                     slash == std::string::npos ? end + 1 : end - slash);
}

std::function<void()> runAndReport(SharedPieces& shared, const base::CancelToken& token,
                                   const TaskRun& run, const RunReporting& reporting) {
  auto events = std::make_shared<RunEvents>(shared.runEvents, reporting);
  // A run without a log file still runs: the log is a copy of what the page is shown.
  std::optional<RunLog> runLog;
  if (auto made = RunLogs::create(run.workDir, std::chrono::system_clock::now()); made) {
    runLog = std::move(*made);
    events->log(runLog->path);
  } else {
    log::Warn("the run has no log file", {{"error", made.error().message()}});
  }
  InstallCompleteEvent complete;
  try {
    complete = runToCompletion(
        shared, token, run, runLog,
        [events](const tasks::StepEvent& event) { events->step(event); },
        [events](const ServerReadyEvent& event) { events->serverReady(event); });
  } catch (const std::exception& error) {
    // Nothing in a run is expected to throw; should something, the page still learns that
    // the run is over.
    log::Error(reporting.what + " ended unexpectedly", {{"error", error.what()}});
    complete = {.Error = reporting.what + " ended unexpectedly: " + error.what()};
  }
  if (runLog) {
    runLog->formatter->Flush();  // whoever opens the log from the result sees all of it
    complete.LogFile = runLog->path;
  }
  return [events, complete = std::move(complete)] { events->complete(complete); };
}

}  // namespace morvek::app
