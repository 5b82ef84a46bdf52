/*
 * Turns user input into a usable folder name or the first reason against it. Later checks and
 * messages work on the trimmed text, which is also what is returned.
 */
#include "core/project_names.hpp"

#include <re2/re2.h>

#include "support/quote.hpp"
#include "support/text.hpp"

namespace morvek::app {
namespace {

using base::fail;
using base::quote;

// Compiled once at start-up; RE2 objects are safe to share between threads.
const RE2 kForbiddenCharacter(R"([<>:"/\\|?*'` \x00-\x1f])");
// Anchored at both ends, with an extension only after a period: "nul.tar.gz" matches, "console"
// does not.
const RE2 kReservedName(R"((?i)^(CON|PRN|AUX|NUL|COM[1-9]|LPT[1-9])(\..+)?$)");

// Compared with the string's size, so 128 two-byte letters (256 bytes) are too long.
constexpr size_t kMaxNameBytes = 255;

}  // namespace

base::Result<std::string> validateProjectName(std::string_view name) {
  const std::string trimmed(base::trimSpace(name));
  if (trimmed.empty()) return fail("project name cannot be empty");
  if (trimmed == "." || trimmed == "..") {
    return fail("project name cannot be " + quote(trimmed));
  }
  if (trimmed.size() > kMaxNameBytes) return fail("project name cannot exceed 255 characters");
  if (RE2::PartialMatch(trimmed, kForbiddenCharacter)) {
    return fail("project name " + quote(trimmed) +
                " contains characters not allowed on macOS or Windows");
  }
  // Tested after "." and "..", which have their own message; "..." ends up here.
  if (trimmed.ends_with('.') || trimmed.ends_with(' ')) {
    return fail("project name " + quote(trimmed) + " cannot end with a space or period");
  }
  if (RE2::PartialMatch(trimmed, kReservedName)) {
    return fail("project name " + quote(trimmed) + " is a reserved name on Windows");
  }
  return trimmed;
}

}  // namespace morvek::app
