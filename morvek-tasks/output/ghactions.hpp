#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>

#include "model/formatter.hpp"

namespace morvek::tasks {

// Writes every report as one GitHub Actions workflow-command line. Lines are added whole
// under `mu`, so concurrent reports never interleave. Lines reach the stream in batches:
// at once when 64 KiB are pending, else within `kFlushDelay` by a flusher thread, and
// all of them when the formatter goes, so that a command printing a million lines does
// not cost a write per line while a reader still sees them live. Values are written as
// they are; write failures are ignored. The stream must outlive the formatter.
class GHActionsFormatter final : public Formatter {
 public:
  static constexpr std::chrono::milliseconds kFlushDelay{20};

  explicit GHActionsFormatter(std::ostream& w);
  ~GHActionsFormatter() override;
  GHActionsFormatter(const GHActionsFormatter&) = delete;
  GHActionsFormatter& operator=(const GHActionsFormatter&) = delete;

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
  void OutputLines(std::string_view stepID, bool isStderr,
                   std::span<const std::string_view> lines) override;

  // Writes every pending line to the stream now.
  void Flush();

 private:
  void writeLine(std::initializer_list<std::string_view> parts);
  // After lines were added to `pending`: writes now or wakes the flusher.
  void afterAddingLocked();
  void flushLocked();
  void runFlusher(std::stop_token stop);

  std::mutex mu;  // guards w, pending and flushWanted
  std::ostream& w;
  std::string pending;
  bool flushWanted = false;
  std::condition_variable_any wakeFlusher;
  std::jthread flusher;  // last: stopped and joined before the members above go
};

std::shared_ptr<GHActionsFormatter> NewGHActionsFormatter(std::ostream& w);

}  // namespace morvek::tasks
