#pragma once

#include <memory>
#include <mutex>
#include <ostream>

#include "model/formatter.hpp"

namespace morvek::tasks {

// Writes every report as one GitHub Actions workflow-command line. Lines are written
// whole under `mu` and flushed at once, so concurrent reports never interleave and a
// log reader sees them live. Values are written as they are; write failures are ignored.
// The stream must outlive the formatter.
class GHActionsFormatter final : public Formatter {
 public:
  explicit GHActionsFormatter(std::ostream& w) : w(w) {}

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
  void writeLine(std::string line);

  std::mutex mu;  // guards writes to `w`
  std::ostream& w;
};

std::shared_ptr<GHActionsFormatter> NewGHActionsFormatter(std::ostream& w);

}  // namespace morvek::tasks
