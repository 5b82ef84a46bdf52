/*
 * Quotes text by walking it one code point at a time: decodeRune validates the next UTF-8
 * sequence, isPrintable decides whether its bytes are copied unchanged, and the rest is escaped.
 * Each step consumes at least one byte, so the loop ends on malformed input too.
 */
#include "support/quote.hpp"

#include <fmt/format.h>
#include <unicode/uchar.h>

namespace morvek::base {

DecodedRune decodeRune(std::string_view text) {
  const DecodedRune bad{0xFFFD, 1, false};
  if (text.empty()) return bad;
  const auto lead = static_cast<unsigned char>(text[0]);
  if (lead < 0x80) return {lead, 1, true};

  int width = 0;
  char32_t rune = 0;
  char32_t minimum = 0;
  // C0 and C1 could only begin overlong forms, and leads above F4 only values past U+10FFFF, so
  // neither gets a branch. For C3 A9 the lead leaves 3, and the continuation byte makes it (3 <<
  // 6) | 0x29 = U+00E9.
  if (lead >= 0xC2 && lead <= 0xDF) {
    width = 2, rune = lead & 0x1F, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    width = 3, rune = lead & 0x0F, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    width = 4, rune = lead & 0x07, minimum = 0x10000;
  } else {
    return bad;
  }
  if (text.size() < static_cast<size_t>(width)) return bad;
  for (int i = 1; i < width; ++i) {
    const auto next = static_cast<unsigned char>(text[i]);
    if ((next & 0xC0) != 0x80) return bad;
    rune = (rune << 6) | (next & 0x3F);
  }
  // The lead byte alone can't rule out every bad value: E0 80 AF decodes to 0x2F, below the
  // three-byte minimum of 0x800, and ED A0 80 to the surrogate D800.
  if (rune < minimum || rune > 0x10FFFF || (rune >= 0xD800 && rune <= 0xDFFF)) return bad;
  return {rune, width, true};
}

bool isPrintable(char32_t rune) {
  // Handled ahead of the switch because the other space separators share its category and must be
  // escaped.
  if (rune == U' ') return true;
  switch (u_charType(static_cast<UChar32>(rune))) {
    case U_UPPERCASE_LETTER:
    case U_LOWERCASE_LETTER:
    case U_TITLECASE_LETTER:
    case U_MODIFIER_LETTER:
    case U_OTHER_LETTER:
    case U_NON_SPACING_MARK:
    case U_ENCLOSING_MARK:
    case U_COMBINING_SPACING_MARK:
    case U_DECIMAL_DIGIT_NUMBER:
    case U_LETTER_NUMBER:
    case U_OTHER_NUMBER:
    case U_DASH_PUNCTUATION:
    case U_START_PUNCTUATION:
    case U_END_PUNCTUATION:
    case U_CONNECTOR_PUNCTUATION:
    case U_OTHER_PUNCTUATION:
    case U_INITIAL_PUNCTUATION:
    case U_FINAL_PUNCTUATION:
    case U_MATH_SYMBOL:
    case U_CURRENCY_SYMBOL:
    case U_MODIFIER_SYMBOL:
    case U_OTHER_SYMBOL:
      return true;
    default:
      return false;
  }
}

std::string quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  while (!text.empty()) {
    const DecodedRune decoded = decodeRune(text);
    if (!decoded.valid) {
      // Only one byte is dropped, so decoding resumes at the very next byte and a valid character
      // after a broken lead survives.
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(text[0]));
      text.remove_prefix(1);
      continue;
    }
    const char32_t rune = decoded.rune;
    const std::string_view bytes = text.substr(0, decoded.width);
    text.remove_prefix(decoded.width);

    if (rune == U'"' || rune == U'\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(rune));
    } else if (isPrintable(rune)) {
      out.append(bytes);
    } else {
      switch (rune) {
        case U'\a':
          out += "\\a";
          break;
        case U'\b':
          out += "\\b";
          break;
        case U'\f':
          out += "\\f";
          break;
        case U'\n':
          out += "\\n";
          break;
        case U'\r':
          out += "\\r";
          break;
        case U'\t':
          out += "\\t";
          break;
        case U'\v':
          out += "\\v";
          break;
        default:
          if (rune < U' ' || rune == 0x7F) {
            out += fmt::format("\\x{:02x}", static_cast<unsigned>(rune));
          } else if (rune < 0x10000) {
            out += fmt::format("\\u{:04x}", static_cast<unsigned>(rune));
          } else {
            out += fmt::format("\\U{:08x}", static_cast<unsigned>(rune));
          }
      }
    }
  }
  out.push_back('"');
  return out;
}

}  // namespace morvek::base
