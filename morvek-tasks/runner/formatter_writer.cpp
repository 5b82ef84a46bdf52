#include "runner/formatter_writer.hpp"

#include <re2/re2.h>

namespace morvek::tasks {
namespace {

const RE2& terminalSequence() {
  static const RE2 pattern("\x1b\\[[0-9;]*[A-Za-z]|\x1b\\][^\x07]*\x07");
  return pattern;
}

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

std::string stripTerminalSequences(std::string_view text) {
  std::string result(text);
  // Most output has no escape at all; the expression only runs when there is one.
  if (result.find('\x1b') != std::string::npos) RE2::GlobalReplace(&result, terminalSequence(), "");
  return result;
}

void formatterWriter::Write(std::string_view bytes) {
  std::string storage;
  std::string_view text = bytes;
  if (bytes.find('\x1b') != std::string_view::npos) {
    storage = stripTerminalSequences(bytes);
    text = storage;
  }
  while (true) {
    const size_t newline = text.find('\n');
    std::string_view line = text.substr(0, newline);
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (const size_t redraw = line.rfind('\r'); redraw != std::string_view::npos) {
      line.remove_prefix(redraw + 1);
    }
    line = trimmed(line);
    if (!line.empty()) {
      if (isStderr) {
        formatter->Stderr(stepID, line);
      } else {
        formatter->Stdout(stepID, line);
      }
    }
    if (newline == std::string_view::npos) break;
    text.remove_prefix(newline + 1);
  }
}

}  // namespace morvek::tasks
