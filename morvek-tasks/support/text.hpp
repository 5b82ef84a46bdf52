#pragma once

#include <algorithm>
#include <string>
#include <string_view>

namespace morvek::base {

// ASCII character classes; bytes outside ASCII belong to none (unlike <cctype>, whose
// answers depend on the locale and are undefined for negative chars).
constexpr bool isAsciiDigit(char c) {
  return c >= '0' && c <= '9';
}
constexpr bool isAsciiLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
constexpr bool isAsciiAlphanumeric(char c) {
  return isAsciiDigit(c) || isAsciiLetter(c);
}
// Space, tab, line feed, vertical tab, form feed, carriage return.
constexpr bool isAsciiSpace(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// Appends up to `most` bytes to `out`, written by `write`(char* to), which returns how many
// it wrote: no filling of the room beforehand. The room grows geometrically (g++ 12's
// resize_and_overwrite alone would make exactly the room asked for, every time).
template <typename Write>
void appendThrough(std::string& out, size_t most, Write write) {
  const size_t start = out.size();
  if (out.capacity() < start + most) out.reserve(std::max(start + most, 2 * out.capacity()));
  out.resize_and_overwrite(start + most,
                           [&](char* data, size_t) { return start + write(data + start); });
}

// `text` without any of `characters` at either end.
std::string_view trim(std::string_view text, std::string_view characters);
// `text` (UTF-8) without Unicode white space at either end: the ASCII spaces and controls
// above, and NEL, the no-break, ideographic and other spaces. Bytes that are not well-formed
// UTF-8 are text, never space.
std::string_view trimSpace(std::string_view text);

// Whether `scheme` is a URL scheme name: a letter, then letters, digits, "+", "-" or ".".
bool isUrlScheme(std::string_view scheme);

// ASCII letters lower-cased (or upper-cased); every other byte as it is (names, schemes,
// header fields).
char lowerAscii(char c);
char upperAscii(char c);
std::string lowerAscii(std::string_view text);
bool equalsIgnoringCase(std::string_view a, std::string_view b);
bool startsWithIgnoringCase(std::string_view text, std::string_view prefix);
// `text` (UTF-8) case-folded by Unicode's full folding ("É" to "é", "ß" to "ss"): two texts
// that differ only in letter case fold alike. Ill-formed bytes become U+FFFD.
std::string foldCase(std::string_view text);
// foldCase(text) appended to `out`.
void appendFoldedCase(std::string& out, std::string_view text);

// Query escaping as browsers' form encoding does it: ASCII letters, digits and "-_.~" stay,
// a space becomes "+", every other byte "%XX" with upper-case hexadecimal digits.
std::string queryEscape(std::string_view text);

// Escaping for one URL path segment: ASCII letters, digits and "-_.~$&+:=@" stay, every
// other byte (a slash and a space included) becomes "%XX" with upper-case hexadecimal digits.
std::string pathSegmentEscape(std::string_view text);

// `text` safe inside HTML text and quoted attribute values: & < > " ' as character references.
std::string escapeHtml(std::string_view text);

// A path cleaned lexically: "." parts removed, ".." folded into their parent (and dropped
// at the root), repeated and trailing separators removed; "." for an empty result.
std::string cleanPath(std::string_view path);

}  // namespace morvek::base
