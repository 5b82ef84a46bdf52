#pragma once

#include <functional>

#include "model/formatter.hpp"
#include "model/records.hpp"

namespace morvek::tasks {

// Turns every report into one StepEvent, stamped with the current time, and hands it to
// the callback on the calling thread. Takes no lock: the callback must accept calls from
// several threads at once.
class CallbackFormatter final : public Formatter {
 public:
  using EventFunc = std::function<void(const StepEvent&)>;
  explicit CallbackFormatter(EventFunc onEvent) : onEvent(std::move(onEvent)) {}

  void Debug(std::string_view message) override;
  void EndStep(std::string_view stepID, std::string_view stepName, bool success) override;
  void Error(std::string_view title, std::string_view message) override;
  void Notice(std::string_view title, std::string_view message) override;
  void SkipStep(std::string_view stepID, std::string_view stepName,
                std::string_view reason) override;
  void StartStep(std::string_view stepID, std::string_view stepName) override;
  void Stderr(std::string_view stepID, std::string_view line) override;
  void Stdout(std::string_view stepID, std::string_view line) override;
  void Warning(std::string_view title, std::string_view message) override;

 private:
  void emit(StepEvent event);

  EventFunc onEvent;
};

std::shared_ptr<CallbackFormatter> NewCallbackFormatter(CallbackFormatter::EventFunc onEvent);

}  // namespace morvek::tasks
