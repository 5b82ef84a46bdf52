#pragma once

#include <span>
#include <string_view>

namespace morvek::tasks {

// The sink of every progress report of a run. Implementations must accept calls from
// several threads at once: output lines of background commands arrive on their own threads.
class Formatter {
 public:
  virtual ~Formatter() = default;

  virtual void Debug(std::string_view message) = 0;
  virtual void EndStep(std::string_view stepID, std::string_view stepName, bool success) = 0;
  virtual void Error(std::string_view title, std::string_view message) = 0;
  virtual void Notice(std::string_view title, std::string_view message) = 0;
  virtual void SkipStep(std::string_view stepID, std::string_view stepName,
                        std::string_view reason) = 0;
  virtual void StartStep(std::string_view stepID, std::string_view stepName) = 0;
  virtual void Stderr(std::string_view stepID, std::string_view line) = 0;
  virtual void Stdout(std::string_view stepID, std::string_view line) = 0;
  virtual void Warning(std::string_view title, std::string_view message) = 0;

  // The lines of one read of a step's standard output (or error), in order. Each goes to
  // Stdout (Stderr) by default; a formatter that takes them together saves a call per line.
  virtual void OutputLines(std::string_view stepID, bool isStderr,
                           std::span<const std::string_view> lines) {
    for (const std::string_view line : lines) {
      if (isStderr) {
        Stderr(stepID, line);
      } else {
        Stdout(stepID, line);
      }
    }
  }
};

}  // namespace morvek::tasks
