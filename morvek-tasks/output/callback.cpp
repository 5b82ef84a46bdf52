#include "output/callback.hpp"

namespace morvek::tasks {
namespace {

std::string joined(std::string_view a, std::string_view b, std::string_view c,
                   std::string_view d = {}) {
  std::string text;
  text.reserve(a.size() + b.size() + c.size() + d.size());
  text.append(a).append(b).append(c).append(d);
  return text;
}

}  // namespace

void CallbackFormatter::emit(StepEvent event) {
  if (event.Timestamp == Timestamp{}) event.Timestamp = std::chrono::system_clock::now();
  if (onEvent) onEvent(event);
}

void CallbackFormatter::StartStep(std::string_view stepID, std::string_view stepName) {
  emit({.Type = std::string(EventStatus),
        .StepID = std::string(stepID),
        .StepName = std::string(stepName),
        .Status = std::string(StatusRunning)});
}

void CallbackFormatter::EndStep(std::string_view stepID, std::string_view stepName, bool success) {
  emit({.Type = std::string(EventStatus),
        .StepID = std::string(stepID),
        .StepName = std::string(stepName),
        .Status = std::string(success ? StatusSuccess : StatusFailed)});
}

void CallbackFormatter::SkipStep(std::string_view stepID, std::string_view stepName,
                                 std::string_view reason) {
  emit({.Type = std::string(EventStatus),
        .StepID = std::string(stepID),
        .StepName = std::string(stepName),
        .Status = std::string(StatusSkipped),
        .Output = std::string(reason)});
}

void CallbackFormatter::Error(std::string_view title, std::string_view message) {
  emit({.Type = std::string(EventError), .Error = joined(title, ": ", message)});
}

void CallbackFormatter::Warning(std::string_view title, std::string_view message) {
  emit({.Type = std::string(EventWarning), .Output = joined("WARNING: ", title, ": ", message)});
}

void CallbackFormatter::Notice(std::string_view title, std::string_view message) {
  emit({.Type = std::string(EventNotice), .Output = joined("NOTICE: ", title, ": ", message)});
}

void CallbackFormatter::Debug(std::string_view message) {
  emit({.Type = std::string(EventDebug), .Output = joined("DEBUG: ", message, "")});
}

void CallbackFormatter::Stdout(std::string_view stepID, std::string_view line) {
  emit({.Type = std::string(EventStdout),
        .StepID = std::string(stepID),
        .Output = std::string(line)});
}

void CallbackFormatter::Stderr(std::string_view stepID, std::string_view line) {
  emit({.Type = std::string(EventStderr),
        .StepID = std::string(stepID),
        .Output = std::string(line)});
}

std::shared_ptr<CallbackFormatter> NewCallbackFormatter(CallbackFormatter::EventFunc onEvent) {
  return std::make_shared<CallbackFormatter>(std::move(onEvent));
}

}  // namespace morvek::tasks
