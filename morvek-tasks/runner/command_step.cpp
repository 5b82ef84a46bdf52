// Command steps: the command runs through the executor in the step's mode, its output
// becomes line reports, failed attempts are retried as the step's policy says, and a
// final failure is explained when the network is down or an antivirus locked files.
#include <fmt/format.h>

#include "model/base_names.hpp"
#include "model/errors.hpp"
#include "netcheck/netcheck.hpp"
#include "runner/formatter_writer.hpp"
#include "runner/output_search.hpp"
#include "runner/runner.hpp"
#include "support/quote.hpp"

namespace morvek::tasks {
namespace {

constexpr std::string_view kAntivirusSentence =
    ". This may be caused by antivirus software (e.g. Windows Defender) locking files during "
    "installation. Try excluding your development folder from real-time scanning";
constexpr std::string_view kAntivirusHint =
    "EPERM errors can be caused by antivirus real-time scanning. Consider excluding your "
    "development folder from Windows Defender.";

// The texts looked for in an attempt's output, by their place in the search.
enum SearchedText : size_t { kRetryMatch, kEperm };

// Reports each chunk as lines, then searches it for the retry and failure checks. Both
// streams of one attempt go into one search, in the order the writes arrive from the
// executor.
class StepOutputSink final : public OutputSink {
 public:
  StepOutputSink(std::shared_ptr<Formatter> formatter, std::string stepID, bool isStderr,
                 std::shared_ptr<const SecretMasker> secrets, std::shared_ptr<OutputSearch> search)
      : lines(std::move(formatter), std::move(stepID), isStderr, std::move(secrets)),
        search(std::move(search)) {}

  void Write(std::string_view bytes) override {
    lines.Write(bytes);
    search->Write(bytes);
  }
  void End() override { lines.End(); }

 private:
  formatterWriter lines;
  std::shared_ptr<OutputSearch> search;
};

}  // namespace

std::string inferPort(const std::map<std::string, std::string>& stepEnv,
                      const std::map<std::string, std::string>& portEnv) {
  for (const char* name : {"PORT", "VITE_PORT", "DEV_PORT", "SERVER_PORT"}) {
    auto written = stepEnv.find(name);
    if (written == stepEnv.end() || written->second.empty()) continue;
    auto allocated = portEnv.find(name);
    return allocated != portEnv.end() ? allocated->second : written->second;
  }
  return "";
}

StepResult Runner::executeCommand(const CancelToken& token, const Step& step) {
  const std::string platformName = platform->OS();
  const PlatformString::Resolved command = step.Run.Resolve(platformName);
  if (!command.found) {
    return failStep(fmt::format("{}: step {} has no run command for {}", ErrNoRunCommand.message(),
                                quote(step.ID), quote(platformName)),
                    "No Platform Command");
  }

  std::map<std::string, std::string> commandEnv = env;
  for (const auto& [name, value] : step.Env) commandEnv[name] = value;
  for (const auto& [name, value] : portEnv) commandEnv[name] = value;
  const std::string dir = resolveDir(step.WorkingDir);
  // Any mode but exactly "background" or "terminal", the empty one included, is the foreground.
  const ExecMode mode = fromText<ExecMode>(step.Mode).value_or(ExecMode::Foreground);

  int attempts = 1;
  Duration delay{0};
  std::string matchText;  // empty: any failure is retried
  if (step.Retry && step.Retry->MaxAttempts > 1) {
    attempts = step.Retry->MaxAttempts;
    delay = step.Retry->GetDelay();
    matchText = step.Retry->OnOutput;
  }

  for (int attempt = 1;; ++attempt) {
    if (attempt > 1) {
      formatter->Warning(
          "Retry", fmt::format("Retrying step {} (attempt {}/{}) after {}...", quote(step.Name),
                               attempt, attempts, formatDuration(delay)));
      if (delay > Duration::zero()) token.sleepFor(delay);
      if (token.cancelled()) {
        return StepResult{
            .Status = StepStatus::Failed, .ExitCode = -1, .Error = "cancelled during retry wait"};
      }
    }
    formatter->Debug("Running: " + command.text);

    // Both texts are compared case-folded with the attempt's whole output.
    auto search = std::make_shared<OutputSearch>(std::vector<std::string>{matchText, "eperm"});
    ExecOpts opts{
        .Env = commandEnv,
        .Dir = dir,
        .Stdout = std::make_shared<StepOutputSink>(formatter, step.ID, false, secrets, search),
        .Stderr = std::make_shared<StepOutputSink>(formatter, step.ID, true, secrets, search),
        .Privileged = false,
        .Mode = mode,
        .StepID = step.ID,
        .StepName = step.Name,
        .ProjectDir = workDir,
        .Port = inferPort(step.Env, portEnv)};
    auto executed = exec->Execute(token, command.text, std::move(opts));
    // A background command keeps writing after its attempt: what comes later is not searched.
    search->close();
    // A command that failed, or could not start, once the run was cancelled failed by the
    // cancel: nothing else explains it, the network least of all (the probe answers offline
    // to a cancelled token).
    if ((!executed || executed->ExitCode != 0) && token.cancelled()) return cancelledStep();
    if (!executed)
      return failStep("failed to execute: " + executed.error().message(), "Execution Error");
    const int exitCode = executed->ExitCode;
    if (exitCode == 0) return StepResult{.Status = StepStatus::Success, .ExitCode = 0};

    if (attempt < attempts && search->found(kRetryMatch)) continue;

    StepResult result{.Status = StepStatus::Failed,
                      .ExitCode = exitCode,
                      .Error = fmt::format("command exited with code {}", exitCode)};
    const netcheck::Connectivity connectivity = netcheck::IsOffline(token, probeEndpoints);
    if (connectivity.offline) {
      result.NetworkError = true;
      result.Error = connectivity.message;
      formatter->Warning("Network Error", connectivity.message);
    } else if (search->found(kEperm)) {
      result.Error += kAntivirusSentence;
      formatter->Warning("Antivirus Hint", kAntivirusHint);
    }
    formatter->Error("Step Failed",
                     fmt::format("Step {} failed with exit code {}", quote(step.Name), exitCode));
    return result;
  }
}

}  // namespace morvek::tasks
