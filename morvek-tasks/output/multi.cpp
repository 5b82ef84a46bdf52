/*
 * Repeats a report to the formatters one after another, with its arguments untouched. The call
 * returns once the last of them has, so a slow formatter holds up the caller and those behind it.
 * With an empty list a report goes nowhere. No lock is taken, so concurrent calls may reach two
 * formatters in different orders.
 */
#include "output/multi.hpp"

namespace morvek::tasks {

void MultiFormatter::Debug(std::string_view message) {
  for (const auto& f : formatters) f->Debug(message);
}
void MultiFormatter::EndStep(std::string_view stepID, std::string_view stepName, bool success) {
  for (const auto& f : formatters) f->EndStep(stepID, stepName, success);
}
void MultiFormatter::Error(std::string_view title, std::string_view message) {
  for (const auto& f : formatters) f->Error(title, message);
}
void MultiFormatter::Notice(std::string_view title, std::string_view message) {
  for (const auto& f : formatters) f->Notice(title, message);
}
void MultiFormatter::SkipStep(std::string_view stepID, std::string_view stepName,
                              std::string_view reason) {
  for (const auto& f : formatters) f->SkipStep(stepID, stepName, reason);
}
void MultiFormatter::StartStep(std::string_view stepID, std::string_view stepName) {
  for (const auto& f : formatters) f->StartStep(stepID, stepName);
}
void MultiFormatter::Stderr(std::string_view stepID, std::string_view line) {
  for (const auto& f : formatters) f->Stderr(stepID, line);
}
// The batch goes on whole instead of line by line, so that a formatter with its own way of
// handling batches gets to use it.
void MultiFormatter::OutputLines(std::string_view stepID, bool isStderr,
                                 std::span<const std::string_view> lines) {
  for (const auto& f : formatters) f->OutputLines(stepID, isStderr, lines);
}
void MultiFormatter::Stdout(std::string_view stepID, std::string_view line) {
  for (const auto& f : formatters) f->Stdout(stepID, line);
}
void MultiFormatter::Warning(std::string_view title, std::string_view message) {
  for (const auto& f : formatters) f->Warning(title, message);
}

}  // namespace morvek::tasks
