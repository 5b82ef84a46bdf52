#include "runner/formatter_writer.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

#include "model/base_names.hpp"
#include "support/byte_blocks.hpp"
#include "support/text.hpp"

namespace morvek::tasks {
namespace {

constexpr char kEscape = '\x1b';
constexpr char kBell = '\x07';

// The length of a control sequence starting at `at` (an escape), or 0 when none starts
// there. `nextBell` caches the position of the first bell at or after a position, so
// that scanning stays linear however many unterminated sequences there are.
[[gnu::always_inline]] inline size_t sequenceLength(std::string_view text, size_t at,
                                                    size_t& nextBell) {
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

// Finds the escapes, line feeds and carriage returns of a text in order, from a map of the
// next 64 bytes made at once: output is mostly plain text with such bytes every few bytes,
// and finding each from the last would chain a load and a scan per byte found.
class SpecialBytes {
 public:
  explicit SpecialBytes(std::string_view text) : text(text) {}

  // The position of the first one at or after `from`, or the text's length.
  size_t next(size_t from) {
    for (;;) {
      if (from >= blockEnd) {
        if (from >= text.size()) return text.size();
        mapBlock(from);
      } else {
        block &= ~uint64_t{0} << (from - blockStart);
      }
      if (block != 0) return blockStart + static_cast<size_t>(std::countr_zero(block));
      from = blockEnd;
    }
  }

 private:
  void mapBlock(size_t start) {
    blockStart = start;
    blockEnd = std::min(start + 64, text.size());
    block = 0;
    size_t at = start;
    for (; at + sizeof(Bytes16) <= blockEnd; at += sizeof(Bytes16)) {
      const Bytes16 bytes = load16(text.data() + at);
      const uint32_t found = bitsOf(asBytes16(bytes == static_cast<uint8_t>(kEscape)) |
                                    asBytes16(bytes == '\n') | asBytes16(bytes == '\r'));
      block |= uint64_t{found} << (at - start);
    }
    for (; at < blockEnd; ++at) {
      if (text[at] == kEscape || text[at] == '\n' || text[at] == '\r') {
        block |= uint64_t{1} << (at - start);
      }
    }
  }

  std::string_view text;
  size_t blockStart = 0, blockEnd = 0;
  uint64_t block = 0;  // bit i: the byte at blockStart + i, of those not yet passed
};

// Copies `text`'s bytes from `at` to `end` to `to`, sixteen at a time where that stays within
// `text`: `to` is never ahead of `at` in room made for all of `text`, so the room holds what
// a whole step copies beyond `end`.
void copyPlainBytes(std::string_view text, size_t at, size_t end, char* to) {
  for (; at + sizeof(Bytes16) <= text.size(); at += sizeof(Bytes16), to += sizeof(Bytes16)) {
    std::memcpy(to, text.data() + at, sizeof(Bytes16));
    if (at + sizeof(Bytes16) >= end) return;
  }
  if (at < end) std::memcpy(to, text.data() + at, end - at);
}

// Copies `text` to `to` without control sequences, and gives how many bytes it wrote; calls
// `atLineFeed`(position of the line feed written, whether a carriage return came since the
// last line feed) after each line feed. Room for the whole text must follow `to`.
template <typename AtLineFeed>
size_t copyWithoutSequences(std::string_view text, char* const to, AtLineFeed atLineFeed) {
  SpecialBytes specials(text);
  size_t written = 0;
  size_t nextBell = 0;
  bool sawReturn = false;
  for (size_t at = 0;;) {
    const size_t special = specials.next(at);
    copyPlainBytes(text, at, special, to + written);
    written += special - at;
    if (special == text.size()) break;
    at = special + 1;
    const char c = text[special];
    if (c == kEscape) {
      if (const size_t length = sequenceLength(text, special, nextBell); length > 0) {
        at = special + length;
        continue;
      }
    }
    to[written++] = c;  // a lone escape stays, as text
    if (c == '\r') {
      sawReturn = true;
    } else if (c == '\n') {
      atLineFeed(written - 1, sawReturn);
      sawReturn = false;
    }
  }
  return written;
}

// Whether trimming could remove `c` from a line's end: ASCII space and controls, and bytes
// of characters beyond ASCII, some of which are spaces.
bool mayBeSpace(char c) {
  return static_cast<uint8_t>(c) <= ' ' || static_cast<uint8_t>(c) >= 0x80;
}

// A progress display redraws its line after carriage returns: the last state is kept.
std::string_view lastRedraw(std::string_view line) {
  while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  const size_t lastReturn = line.rfind('\r');
  return lastReturn == std::string_view::npos ? line : line.substr(lastReturn + 1);
}

}  // namespace

void appendWithoutTerminalSequences(std::string& out, std::string_view text) {
  appendThrough(out, text.size(), [&](char* const first) {
    return copyWithoutSequences(text, first, [](size_t, bool) {});
  });
}

std::string stripTerminalSequences(std::string_view text) {
  std::string result;
  appendWithoutTerminalSequences(result, text);
  return result;
}

[[gnu::always_inline]] inline void formatterWriter::addLine(std::string_view line, bool hasReturn) {
  if (hasReturn) line = lastRedraw(line);
  if (!line.empty() && (mayBeSpace(line.front()) || mayBeSpace(line.back()))) {
    line = trimSpace(line);
  }
  if (!line.empty()) lines.push_back(line);
}

void formatterWriter::Write(std::string_view bytes) {
  // One pass over the write: the held-back start of a line (already without sequences) and
  // the write without them go into a buffer that keeps its room from write to write, and
  // each line feed ends a line on the way. The lines point into the buffer, which does not
  // move once its room is made.
  buffer.assign(heldBack);
  heldBack.clear();
  const size_t heldLength = buffer.size();
  size_t lineStart = 0;
  bool lineHasReturn = buffer.find('\r') != std::string::npos;
  appendThrough(buffer, bytes.size(), [&](char* const first) {
    const char* const text = first - heldLength;
    return copyWithoutSequences(bytes, first, [&](size_t lineFeed, bool sawReturn) {
      const size_t lineEnd = heldLength + lineFeed;
      addLine(std::string_view(text + lineStart, lineEnd - lineStart), lineHasReturn || sawReturn);
      lineStart = lineEnd + 1;
      lineHasReturn = false;
    });
  });
  // A carriage return since the last line feed belongs to the unfinished line.
  if (!lineHasReturn) {
    lineHasReturn = buffer.find('\r', lineStart) != std::string::npos;
  }

  std::string_view unfinished = std::string_view(buffer).substr(lineStart);
  if (secrets) {
    if (const size_t start = secrets->possibleStartLength(unfinished); start > 0) {
      // The whole unfinished line waits, so that it is reported as one line with the rest
      // that comes; a very long one gives up all but what could begin the secret.
      const size_t held = unfinished.size() <= kMaxHeldLine ? unfinished.size() : start;
      heldBack.assign(unfinished.substr(unfinished.size() - held));
      unfinished.remove_suffix(held);
    }
  }
  addLine(unfinished, lineHasReturn);
  reportLines();
}

void formatterWriter::End() {
  buffer = std::exchange(heldBack, {});
  addLine(buffer, buffer.find('\r') != std::string::npos);
  reportLines();
}

void formatterWriter::reportLines() {
  if (!lines.empty()) formatter->OutputLines(stepID, isStderr, lines);
  lines.clear();
}

}  // namespace morvek::tasks
