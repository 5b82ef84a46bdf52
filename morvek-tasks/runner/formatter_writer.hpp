#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "model/formatter.hpp"
#include "support/output_sink.hpp"

namespace morvek::tasks {

// Turns a command's output into Stdout or Stderr line reports of one step: terminal
// control sequences are removed, carriage-return redraws keep their last state, lines are
// trimmed, and empty lines are dropped. Every write stands on its own: nothing is held
// back between writes, so a line split across two writes is reported as two lines. The
// lines of one write go to the formatter together. Writes come from one thread at a time.
class formatterWriter final : public OutputSink {
 public:
  formatterWriter(std::shared_ptr<Formatter> formatter, std::string stepID, bool isStderr)
      : formatter(std::move(formatter)), stepID(std::move(stepID)), isStderr(isStderr) {}

  void Write(std::string_view bytes) override;

 private:
  std::shared_ptr<Formatter> formatter;
  std::string stepID;
  bool isStderr;
  std::vector<std::string_view> lines;  // of the current write; kept for its capacity
};

// Removes terminal control sequences, in one linear pass: ESC [ digits and semicolons and
// a letter, and ESC ] up to the next BEL (what "\x1b\[[0-9;]*[A-Za-z]|\x1b\][^\x07]*\x07"
// matches).
std::string stripTerminalSequences(std::string_view text);

}  // namespace morvek::tasks
