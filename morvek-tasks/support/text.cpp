#include "support/text.hpp"

#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace morvek::base {

std::string_view trim(std::string_view text, std::string_view characters) {
  const size_t first = text.find_first_not_of(characters);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(characters) - first + 1);
}

namespace {

// Unicode's White_Space among the ASCII characters: tab to carriage return, and space.
bool isAsciiWhiteSpace(uint8_t byte) {
  return byte == ' ' || (byte >= '\t' && byte <= '\r');
}

}  // namespace

std::string_view trimSpace(std::string_view text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  // ASCII is decided here; only other characters need the Unicode tables (output lines are
  // trimmed one by one, and most are ASCII).
  int32_t begin = 0;
  while (begin < length) {
    if (bytes[begin] < 0x80) {
      if (!isAsciiWhiteSpace(bytes[begin])) break;
      ++begin;
      continue;
    }
    int32_t next = begin;
    UChar32 c;
    U8_NEXT(bytes, next, length, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    begin = next;
  }
  int32_t end = length;
  while (end > begin) {
    if (bytes[end - 1] < 0x80) {
      if (!isAsciiWhiteSpace(bytes[end - 1])) break;
      --end;
      continue;
    }
    int32_t previous = end;
    UChar32 c;
    U8_PREV(bytes, begin, previous, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    end = previous;
  }
  return text.substr(static_cast<size_t>(begin), static_cast<size_t>(end - begin));
}

bool isUrlScheme(std::string_view scheme) {
  if (scheme.empty() || !isAsciiLetter(scheme.front())) return false;
  for (const char c : scheme) {
    if (!isAsciiAlphanumeric(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

char lowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

char upperAscii(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string lowerAscii(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = lowerAscii(c);
  return lower;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  }
  return true;
}

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && equalsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

namespace {

constexpr std::string_view kReplacementCharacter = "\uFFFD";

// Appends the ASCII bytes from `at` on, up to the first byte beyond ASCII (or the end),
// lower-cased, and gives where they end. Eight bytes at a time while they are all ASCII:
// each byte from 'A' to 'Z' gets 0x20 added.
size_t appendLowerAscii(std::string& out, std::string_view text, size_t at) {
  constexpr uint64_t kOnes = 0x0101010101010101;
  constexpr uint64_t kHighBits = 0x8080808080808080;
  size_t end = at;
  appendThrough(out, text.size() - at, [&](char* const first) {
    char* to = first;
    for (uint64_t word; end + sizeof word <= text.size(); end += sizeof word) {
      std::memcpy(&word, text.data() + end, sizeof word);
      if ((word & kHighBits) != 0) break;
      // Without high bits, no byte carries into the next.
      const uint64_t fromA = word + kOnes * (0x80 - 'A');
      const uint64_t afterZ = word + kOnes * (0x80 - 'Z' - 1);
      const uint64_t upper = (fromA ^ afterZ) & kHighBits;
      word |= upper >> 2;
      std::memcpy(to, &word, sizeof word);
      to += sizeof word;
    }
    for (; end < text.size() && static_cast<uint8_t>(text[end]) < 0x80; ++end) {
      *to++ = lowerAscii(text[end]);
    }
    return static_cast<size_t>(to - first);
  });
  return end;
}

// The full case folding of one character, as UTF-8.
void appendFoldedCharacter(std::string& out, UChar32 c) {
  UChar character[U16_MAX_LENGTH];
  int32_t length = 0;
  U16_APPEND_UNSAFE(character, length, c);
  UChar folded[8];  // the longest full folding is three characters
  UErrorCode error = U_ZERO_ERROR;
  const int32_t foldedLength =
      u_strFoldCase(folded, std::size(folded), character, length, U_FOLD_CASE_DEFAULT, &error);
  const bool unchanged = U_FAILURE(error);  // cannot happen with room for three characters
  const UChar* result = unchanged ? character : folded;
  for (int32_t i = 0; i < (unchanged ? length : foldedLength);) {
    UChar32 piece;
    U16_NEXT_UNSAFE(result, i, piece);
    char encoded[U8_MAX_LENGTH];
    int32_t encodedLength = 0;
    U8_APPEND_UNSAFE(encoded, encodedLength, piece);
    out.append(encoded, static_cast<size_t>(encodedLength));
  }
}

}  // namespace

void appendFoldedCase(std::string& out, std::string_view text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  size_t at = 0;
  while (at < text.size()) {
    // Folding lower-cases ASCII and does nothing else to it.
    at = appendLowerAscii(out, text, at);
    // Beyond ASCII, one character at a time, by the Unicode tables' full folding (which may
    // give several characters: ǰ folds to j and a combining caron). An ill-formed sequence
    // (its maximal part, as ICU's conversion reads it) becomes U+FFFD.
    while (at < text.size() && bytes[at] >= 0x80) {
      UChar32 c;
      U8_NEXT(bytes, at, text.size(), c);
      if (c < 0) {
        out.append(kReplacementCharacter);
        continue;
      }
      appendFoldedCharacter(out, c);
    }
  }
}

std::string foldCase(std::string_view text) {
  std::string folded;
  folded.reserve(text.size());
  appendFoldedCase(folded, text);
  return folded;
}

std::string cleanPath(std::string_view path) {
  if (path.empty()) return ".";
  const bool rooted = path.front() == '/';
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(part);
      }
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string cleaned = rooted ? "/" : "";
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) cleaned += '/';
    cleaned += parts[i];
  }
  return cleaned.empty() ? "." : cleaned;
}

namespace {

void appendPercentEscaped(std::string& out, char c) {
  constexpr std::string_view kHex = "0123456789ABCDEF";
  const auto byte = static_cast<unsigned char>(c);
  out += '%';
  out += kHex[byte >> 4];
  out += kHex[byte & 0xF];
}

bool isUnreservedInURL(char c) {
  return isAsciiAlphanumeric(c) || c == '-' || c == '_' || c == '.' || c == '~';
}

}  // namespace

std::string queryEscape(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    if (isUnreservedInURL(c)) {
      escaped += c;
    } else if (c == ' ') {
      escaped += '+';
    } else {
      appendPercentEscaped(escaped, c);
    }
  }
  return escaped;
}

std::string pathSegmentEscape(std::string_view text) {
  constexpr std::string_view kAllowedInSegment = "$&+:=@";
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    if (isUnreservedInURL(c) || kAllowedInSegment.find(c) != std::string_view::npos) {
      escaped += c;
    } else {
      appendPercentEscaped(escaped, c);
    }
  }
  return escaped;
}

std::string escapeHtml(std::string_view text) {
  std::string escaped;
  for (const char c : text) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      case '\'':
        escaped += "&#39;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

}  // namespace morvek::base
