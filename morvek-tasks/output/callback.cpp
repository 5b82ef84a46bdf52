/*
 * Builds a StepEvent for each report and passes it to one callback. The report methods fill in the
 * fields their kind of report has and leave the rest at their defaults; emit then adds the time
 * and makes the call, so the callback has returned by the time the report method does. Nothing is
 * buffered between reports.
 */
#include "output/callback.hpp"

namespace morvek::tasks {
namespace {

// Reserves the full length first, so the appends need no further allocation. `d` is empty for
// texts made of fewer pieces.
std::string joined(std::string_view a, std::string_view b, std::string_view c,
                   std::string_view d = {}) {
  std::string text;
  text.reserve(a.size() + b.size() + c.size() + d.size());
  text.append(a).append(b).append(c).append(d);
  return text;
}

}  // namespace

void CallbackFormatter::emit(StepEvent event) {
  // A time that is already set is kept; the default one, the epoch, is replaced.
  if (event.Timestamp == Timestamp{}) event.Timestamp = std::chrono::system_clock::now();
  // An empty callback is skipped, since calling an empty std::function throws. The event lives
  // until emit returns, so a callback that needs it later must copy it.
  if (onEvent) onEvent(event);
}

void CallbackFormatter::StartStep(std::string_view stepID, std::string_view stepName) {
  emit({.Type = EventType::Status,
        .StepID = std::string(stepID),
        .StepName = std::string(stepName),
        .Status = StepStatus::Running});
}

void CallbackFormatter::EndStep(std::string_view stepID, std::string_view stepName, bool success) {
  emit({.Type = EventType::Status,
        .StepID = std::string(stepID),
        .StepName = std::string(stepName),
        .Status = success ? StepStatus::Success : StepStatus::Failed});
}

void CallbackFormatter::SkipStep(std::string_view stepID, std::string_view stepName,
                                 std::string_view reason) {
  emit({.Type = EventType::Status,
        .StepID = std::string(stepID),
        .StepName = std::string(stepName),
        .Status = StepStatus::Skipped,
        .Output = std::string(reason)});
}

void CallbackFormatter::Error(std::string_view title, std::string_view message) {
  // The text goes into the Error field without a prefix, unlike warnings, notices and debug lines,
  // which use Output.
  emit({.Type = EventType::Error, .Error = joined(title, ": ", message)});
}

void CallbackFormatter::Warning(std::string_view title, std::string_view message) {
  emit({.Type = EventType::Warning, .Output = joined("WARNING: ", title, ": ", message)});
}

void CallbackFormatter::Notice(std::string_view title, std::string_view message) {
  emit({.Type = EventType::Notice, .Output = joined("NOTICE: ", title, ": ", message)});
}

void CallbackFormatter::Debug(std::string_view message) {
  emit({.Type = EventType::Debug, .Output = joined("DEBUG: ", message, "")});
}

void CallbackFormatter::Stdout(std::string_view stepID, std::string_view line) {
  emit({.Type = EventType::Stdout, .StepID = std::string(stepID), .Output = std::string(line)});
}

void CallbackFormatter::Stderr(std::string_view stepID, std::string_view line) {
  emit({.Type = EventType::Stderr, .StepID = std::string(stepID), .Output = std::string(line)});
}

std::shared_ptr<CallbackFormatter> NewCallbackFormatter(CallbackFormatter::EventFunc onEvent) {
  return std::make_shared<CallbackFormatter>(std::move(onEvent));
}

}  // namespace morvek::tasks
