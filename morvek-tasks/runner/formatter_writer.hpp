#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "model/base_names.hpp"
#include "model/formatter.hpp"
#include "support/output_sink.hpp"
#include "support/secret_masker.hpp"

namespace morvek::tasks {

// Turns a command's output into Stdout or Stderr line reports of one step: terminal
// control sequences are removed, carriage-return redraws keep their last state, lines are
// trimmed, and empty lines are dropped. A write stands on its own, so a line split across
// two writes is reported as two lines, with one exception: when the run has secrets and a
// write ends in an unfinished line whose end could begin one, that line is held back and put
// before the next write (or reported at the end of the stream), so that a secret split
// across writes reaches the formatter whole, where it is hidden. The lines of one write go
// to the formatter together. Writes come from one thread at a time.
class formatterWriter final : public OutputSink {
 public:
  // The longest unfinished line held back whole; of a longer one, only its end is held.
  static constexpr size_t kMaxHeldLine = 4096;

  formatterWriter(std::shared_ptr<Formatter> formatter, std::string stepID, bool isStderr,
                  std::shared_ptr<const SecretMasker> secrets = nullptr)
      : formatter(std::move(formatter)),
        stepID(std::move(stepID)),
        isStderr(isStderr),
        secrets(std::move(secrets)) {}

  void Write(std::string_view bytes) override;
  void End() override;

 private:
  // Adds a line of the buffer (without its line feed) to `lines`, as the formatter gets it:
  // its last redraw (when it has carriage returns), trimmed, unless nothing is left.
  void addLine(std::string_view line, bool hasReturn);
  // Hands the added lines to the formatter together.
  void reportLines();

  std::shared_ptr<Formatter> formatter;
  std::string stepID;
  bool isStderr;
  std::shared_ptr<const SecretMasker> secrets;  // none: nothing is held back
  std::string heldBack;                         // ends with the possible start of a secret
  std::string buffer;                           // the current write without sequences
  std::vector<std::string_view> lines;          // of the current write; kept for its capacity
};

// Removes terminal control sequences, in one linear pass: ESC [ digits and semicolons and
// a letter, and ESC ] up to the next BEL (what "\x1b\[[0-9;]*[A-Za-z]|\x1b\][^\x07]*\x07"
// matches).
std::string stripTerminalSequences(std::string_view text);
// The same, appended to `out`.
void appendWithoutTerminalSequences(std::string& out, std::string_view text);

}  // namespace morvek::tasks
