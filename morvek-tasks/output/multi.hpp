/*
 * Lets several formatters stand behind a single Formatter, with a helper that builds one from
 * separately typed pointers.
 */
#pragma once

#include <memory>
#include <vector>

#include "model/formatter.hpp"

namespace morvek::tasks {

// Passes every report on to each formatter in list order, on the calling thread.
class MultiFormatter final : public Formatter {
 public:
  explicit MultiFormatter(std::vector<std::shared_ptr<Formatter>> formatters)
      : formatters(std::move(formatters)) {}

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

 private:
  // Fixed at construction and shared with whoever else holds the formatters. Entries must not be
  // null, as reports are called through them unchecked.
  std::vector<std::shared_ptr<Formatter>> formatters;
};

// Takes pointers to different formatter types and converts them to the base type in the list.
// Argument order becomes report order, and no arguments give a formatter that drops its reports.
template <typename... Formatters>
std::shared_ptr<MultiFormatter> NewMultiFormatter(std::shared_ptr<Formatters>... formatters) {
  return std::make_shared<MultiFormatter>(
      std::vector<std::shared_ptr<Formatter>>{std::move(formatters)...});
}

}  // namespace morvek::tasks
