/*
 * Free text is masked and handed to `next` within the same call. The masked strings are
 * temporaries that live until `next` returns, so the views it receives hold only for that call.
 * Batches take a path of their own, which masks just the lines that hold a secret.
 * WithSecretsMasked decides whether the wrapper is needed at all.
 */
#include "output/masking.hpp"

#include <algorithm>
#include <string>
#include <vector>

namespace morvek::tasks {

void MaskingFormatter::Debug(std::string_view message) {
  next->Debug(mask(message));
}
void MaskingFormatter::EndStep(std::string_view stepID, std::string_view stepName, bool success) {
  next->EndStep(stepID, mask(stepName), success);
}
void MaskingFormatter::Error(std::string_view title, std::string_view message) {
  next->Error(mask(title), mask(message));
}
void MaskingFormatter::Notice(std::string_view title, std::string_view message) {
  next->Notice(mask(title), mask(message));
}
void MaskingFormatter::SkipStep(std::string_view stepID, std::string_view stepName,
                                std::string_view reason) {
  next->SkipStep(stepID, mask(stepName), mask(reason));
}
void MaskingFormatter::StartStep(std::string_view stepID, std::string_view stepName) {
  next->StartStep(stepID, mask(stepName));
}
void MaskingFormatter::Stderr(std::string_view stepID, std::string_view line) {
  next->Stderr(stepID, mask(line));
}
void MaskingFormatter::Stdout(std::string_view stepID, std::string_view line) {
  next->Stdout(stepID, mask(line));
}
void MaskingFormatter::Warning(std::string_view title, std::string_view message) {
  next->Warning(mask(title), mask(message));
}

void MaskingFormatter::OutputLines(std::string_view stepID, bool isStderr,
                                   std::span<const std::string_view> lines) {
  // Output comes in large batches in which a secret is rare: the batch passes as it is
  // unless a line holds one.
  const auto first =
      std::ranges::find_if(lines, [&](std::string_view line) { return secrets->appearsIn(line); });
  if (first == lines.end()) {
    next->OutputLines(stepID, isStderr, lines);
    return;
  }
  // Starts as a view of each original line, so that only the entries with a secret need replacing
  // and order and count stay the same.
  std::vector<std::string_view> views(lines.begin(), lines.end());
  std::vector<std::string> maskedLines;
  maskedLines.reserve(lines.end() - first);  // never moves: `views` point into its strings
  for (auto line = first; line != lines.end(); ++line) {
    if (line != first && !secrets->appearsIn(*line)) continue;
    views[line - lines.begin()] = maskedLines.emplace_back(mask(*line));
  }
  next->OutputLines(stepID, isStderr, views);
}

std::shared_ptr<Formatter> WithSecretsMasked(std::shared_ptr<Formatter> formatter,
                                             std::shared_ptr<const SecretMasker> secrets) {
  // A null masker ends here too, so a wrapper made by this function can use `secrets` unchecked.
  if (!secrets || secrets->empty()) return formatter;
  return std::make_shared<MaskingFormatter>(std::move(formatter), std::move(secrets));
}

}  // namespace morvek::tasks
