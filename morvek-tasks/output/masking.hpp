#pragma once

#include <memory>

#include "model/base_names.hpp"
#include "model/formatter.hpp"
#include "support/secret_masker.hpp"

namespace morvek::tasks {

// Hides a run's secrets in every report before passing it on to `next`: output lines,
// messages, titles, step names and skip reasons. Step ids pass unchanged, as receivers match
// reports to steps by them. Keeps no state, so it takes calls from any thread as `next` does.
class MaskingFormatter final : public Formatter {
 public:
  MaskingFormatter(std::shared_ptr<Formatter> next, std::shared_ptr<const SecretMasker> secrets)
      : next(std::move(next)), secrets(std::move(secrets)) {}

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
  std::string mask(std::string_view text) const { return secrets->mask(text); }

  std::shared_ptr<Formatter> next;
  std::shared_ptr<const SecretMasker> secrets;
};

// `formatter` behind a MaskingFormatter, or `formatter` itself when there is nothing to hide.
std::shared_ptr<Formatter> WithSecretsMasked(std::shared_ptr<Formatter> formatter,
                                             std::shared_ptr<const SecretMasker> secrets);

}  // namespace morvek::tasks
