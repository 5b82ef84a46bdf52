#pragma once

#include <string>
#include <string_view>

namespace morvek::base {

// Writes `text` in double quotes the way Go's %q verb does: backslash escapes for `"` and
// `\`, the C escapes \a \b \f \n \r \t \v, \xNN for other control bytes and for bytes that
// are not valid UTF-8, \uXXXX or \UXXXXXXXX for other non-printable code points;
// printable characters (non-ASCII included) are kept as they are.
std::string quote(std::string_view text);

// Decodes one UTF-8 code point at the start of `text`. Returns the code point and the
// number of bytes it took, or {-1, 1} for an invalid or truncated sequence (overlong forms
// and surrogates included), so callers can step over a bad byte.
struct DecodedRune {
  char32_t rune;
  int width;
  bool valid;
};
DecodedRune decodeRune(std::string_view text);

// True for code points that Go counts as printable: letters, marks, numbers, punctuation,
// symbols and the ASCII space.
bool isPrintable(char32_t rune);

}  // namespace morvek::base
