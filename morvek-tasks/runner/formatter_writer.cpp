#include "runner/formatter_writer.hpp"

#include <cstring>
#include <utility>

#include "model/base_names.hpp"
#include "support/text.hpp"

namespace morvek::tasks {
namespace {

constexpr char kEscape = '\x1b';
constexpr char kBell = '\x07';

// The length of a control sequence starting at `at` (an escape), or 0 when none starts
// there. `nextBell` caches the position of the first bell at or after a position, so
// that scanning stays linear however many unterminated sequences there are.
size_t sequenceLength(std::string_view text, size_t at, size_t& nextBell) {
  if (at + 1 >= text.size()) return 0;
  if (text[at + 1] == '[') {
    size_t end = at + 2;
    while (end < text.size() && (isAsciiDigit(text[end]) || text[end] == ';')) ++end;
    return end < text.size() && isAsciiLetter(text[end]) ? end + 1 - at : 0;
  }
  if (text[at + 1] == ']') {
    if (nextBell != std::string_view::npos && nextBell < at + 2)
      nextBell = text.find(kBell, at + 2);
    return nextBell == std::string_view::npos ? 0 : nextBell + 1 - at;
  }
  return 0;
}

}  // namespace

std::string stripTerminalSequences(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  size_t nextBell = 0;
  size_t copied = 0;
  for (size_t at = text.find(kEscape); at != std::string_view::npos;) {
    if (const size_t length = sequenceLength(text, at, nextBell); length > 0) {
      result.append(text.substr(copied, at - copied));
      copied = at + length;
      at = text.find(kEscape, copied);
    } else {
      at = text.find(kEscape, at + 1);
    }
  }
  result.append(text.substr(copied));
  return result;
}

void formatterWriter::Write(std::string_view bytes) {
  std::string storage;
  std::string_view text = bytes;
  if (std::memchr(bytes.data(), kEscape, bytes.size()) != nullptr) {
    storage = stripTerminalSequences(bytes);
    text = storage;
  }
  if (!heldBack.empty()) {
    std::string joined = std::exchange(heldBack, {});
    joined.append(text);
    storage = std::move(joined);
    text = storage;
  }
  if (secrets) {
    const size_t lineStart = text.rfind('\n') + 1;  // 0 when there is no line feed
    const std::string_view unfinished = text.substr(lineStart);
    if (const size_t start = secrets->possibleStartLength(unfinished); start > 0) {
      // The whole unfinished line waits, so that it is reported as one line with the rest
      // that comes; a very long one gives up all but what could begin the secret.
      const size_t held = unfinished.size() <= kMaxHeldLine ? unfinished.size() : start;
      heldBack.assign(text.substr(text.size() - held));
      text.remove_suffix(held);
    }
  }
  reportLines(text);
}

void formatterWriter::End() {
  const std::string rest = std::exchange(heldBack, {});
  reportLines(rest);
}

void formatterWriter::reportLines(std::string_view text) {
  while (true) {
    const auto* found = static_cast<const char*>(std::memchr(text.data(), '\n', text.size()));
    const size_t newline = found == nullptr ? std::string_view::npos : found - text.data();
    std::string_view line = text.substr(0, newline);
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // A progress display redraws its line after carriage returns: keep the last state.
    if (const size_t redraw = line.rfind('\r'); redraw != std::string_view::npos) {
      line.remove_prefix(redraw + 1);
    }
    line = trimSpace(line);
    if (!line.empty()) lines.push_back(line);
    if (newline == std::string_view::npos) break;
    text.remove_prefix(newline + 1);
  }
  if (!lines.empty()) formatter->OutputLines(stepID, isStderr, lines);
  lines.clear();
}

}  // namespace morvek::tasks
