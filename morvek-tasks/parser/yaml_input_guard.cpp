#include "parser/yaml_input_guard.hpp"

#include <fmt/format.h>

#include <cstdint>

#include "model/base_names.hpp"
#include "support/quote.hpp"

namespace morvek::tasks {
namespace {

std::unexpected<Error> refuse(size_t line, std::string_view reason) {
  return fail(fmt::format("yaml: line {}: {}", line, reason));
}

// The characters YAML allows in a stream: tab, line breaks and the printable ones.
bool isYamlCharacter(char32_t rune) {
  return rune == U'\t' || rune == U'\n' || rune == U'\r' || (rune >= 0x20 && rune <= 0x7E) ||
         rune == 0x85 || (rune >= 0xA0 && rune <= 0xD7FF) || (rune >= 0xE000 && rune <= 0xFFFD) ||
         rune >= 0x10000;
}

Result<void> checkCharacters(std::string_view text) {
  size_t line = 1;
  for (size_t offset = 0; offset < text.size();) {
    const DecodedRune decoded = decodeRune(text.substr(offset));
    if (!decoded.valid) return refuse(line, "invalid UTF-8");
    if (!isYamlCharacter(decoded.rune)) {
      return refuse(line, fmt::format("character U+{:04X} is not allowed",
                                      static_cast<uint32_t>(decoded.rune)));
    }
    if (decoded.rune == U'\n') ++line;
    offset += static_cast<size_t>(decoded.width);
  }
  return {};
}

// Blank, line break or the end of the text, as libfyaml tests what follows an indicator.
bool isBlankOrEnd(std::string_view text, size_t offset) {
  return offset >= text.size() || text[offset] == ' ' || text[offset] == '\t' ||
         text[offset] == '\n' || text[offset] == '\r';
}

bool hasExplicitKey(std::string_view text) {
  for (size_t offset = text.find('?'); offset != std::string_view::npos;
       offset = text.find('?', offset + 1)) {
    if (isBlankOrEnd(text, offset + 1)) return true;
  }
  return false;
}

// Inside an explicit key ("? "), a ':' after a key, then white space holding a tab, then
// one of ? : | > or a "-" entry: libfyaml 0.7.12 reports the tab but has already handed the
// key's bookkeeping back, and hands it back again on the way out, which corrupts its heap.
// Any ':' counts here, even in a comment or a quoted text, so this refuses a little more
// than the fault needs, and only in files that have an explicit key at all.
Result<void> checkTabAfterValueInExplicitKey(std::string_view text) {
  if (!hasExplicitKey(text)) return {};
  size_t line = 1;
  for (size_t offset = 0; offset < text.size(); ++offset) {
    if (text[offset] == '\n') ++line;
    if (text[offset] != ':') continue;
    size_t next = offset + 1;
    bool tab = false;
    while (next < text.size() && (text[next] == ' ' || text[next] == '\t')) {
      tab = tab || text[next] == '\t';
      ++next;
    }
    if (!tab || next >= text.size()) continue;
    const char indicator = text[next];
    const bool entry = indicator == '-' && isBlankOrEnd(text, next + 1);
    if (entry || indicator == '?' || indicator == ':' || indicator == '|' || indicator == '>') {
      return refuse(line,
                    "a tab between ':' and an indicator is not supported in a file with "
                    "explicit keys");
    }
  }
  return {};
}

}  // namespace

Result<void> checkInputForLibfyaml(std::string_view text) {
  MORVEK_TRY(checkCharacters(text));
  return checkTabAfterValueInExplicitKey(text);
}

}  // namespace morvek::tasks
