#include "runner/formatter_writer.hpp"

#include <bit>
#include <cstdint>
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

// Copies the bytes from `at` up to the next escape (or the end) to `to`, which cannot be
// ahead of `at` in the room for the text, and gives the escape's position (or the length).
// Eight bytes at a time: output is mostly plain text.
size_t copyUntilEscape(std::string_view text, size_t at, char*& to) {
  static_assert(std::endian::native == std::endian::little, "the first byte is the lowest");
  constexpr uint64_t kOnes = 0x0101010101010101;
  constexpr uint64_t kHighBits = 0x8080808080808080;
  for (uint64_t word; at + sizeof word <= text.size();) {
    std::memcpy(&word, text.data() + at, sizeof word);
    // A high bit in each byte that is an escape (and possibly in bytes after it).
    const uint64_t escapes = word ^ (kOnes * static_cast<uint8_t>(kEscape));
    const uint64_t marked = (escapes - kOnes) & ~escapes & kHighBits;
    std::memcpy(to, &word, sizeof word);  // in room that the whole word's input needs
    if (marked == 0) {
      to += sizeof word;
      at += sizeof word;
      continue;
    }
    const size_t plain = static_cast<size_t>(std::countr_zero(marked)) / 8;
    to += plain;
    return at + plain;
  }
  for (; at < text.size() && text[at] != kEscape; ++at) *to++ = text[at];
  return at;
}

}  // namespace

void appendWithoutTerminalSequences(std::string& out, std::string_view text) {
  // Written through a pointer into room made once: the pieces between sequences are short.
  appendThrough(out, text.size(), [&](char* const first) {
    char* to = first;
    size_t nextBell = 0;
    for (size_t at = 0;;) {
      at = copyUntilEscape(text, at, to);
      if (at == text.size()) break;
      if (const size_t length = sequenceLength(text, at, nextBell); length > 0) {
        at += length;
      } else {
        *to++ = kEscape;
        ++at;
      }
    }
    return static_cast<size_t>(to - first);
  });
}

std::string stripTerminalSequences(std::string_view text) {
  std::string result;
  appendWithoutTerminalSequences(result, text);
  return result;
}

void formatterWriter::Write(std::string_view bytes) {
  std::string_view text = bytes;
  const bool hasSequences = std::memchr(bytes.data(), kEscape, bytes.size()) != nullptr;
  if (hasSequences || !heldBack.empty()) {
    // The held-back start of a line (already without sequences) and this write, in a
    // buffer that keeps its room from write to write.
    buffer.assign(heldBack);
    heldBack.clear();
    appendWithoutTerminalSequences(buffer, bytes);
    text = buffer;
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
  if (text.empty()) return;
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  // The first carriage return at or after the current line, found once for many lines: most
  // output has none, or few.
  const char* nextReturn = static_cast<const char*>(std::memchr(begin, '\r', text.size()));
  for (const char* lineStart = begin;;) {
    const char* newline = static_cast<const char*>(std::memchr(lineStart, '\n', end - lineStart));
    const char* lineEnd = newline == nullptr ? end : newline;
    if (nextReturn != nullptr && nextReturn < lineStart) {
      nextReturn = static_cast<const char*>(std::memchr(lineStart, '\r', end - lineStart));
    }
    const char* contentStart = lineStart;
    const char* contentEnd = lineEnd;
    if (nextReturn != nullptr && nextReturn < lineEnd) {
      while (contentEnd > contentStart && contentEnd[-1] == '\r') --contentEnd;
      // A progress display redraws its line after carriage returns: keep the last state.
      for (const char* cr = nextReturn; cr != nullptr && cr < contentEnd;
           cr = static_cast<const char*>(std::memchr(cr + 1, '\r', contentEnd - cr - 1))) {
        contentStart = cr + 1;
      }
    }
    const std::string_view line = trimSpace(std::string_view(contentStart, contentEnd));
    if (!line.empty()) lines.push_back(line);
    if (newline == nullptr) break;
    lineStart = newline + 1;
  }
  if (!lines.empty()) formatter->OutputLines(stepID, isStderr, lines);
  lines.clear();
}

}  // namespace morvek::tasks
