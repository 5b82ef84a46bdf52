#pragma once

#include <string>
#include <string_view>

namespace morvek::tasks {

// `text` without ASCII white space at either end.
std::string_view trimSpace(std::string_view text);

// ASCII letters lower-cased; every other byte as it is (names, schemes, header fields).
char lowerAscii(char c);
std::string lowerAscii(std::string_view text);
bool equalsIgnoringCase(std::string_view a, std::string_view b);
bool startsWithIgnoringCase(std::string_view text, std::string_view prefix);

// A path cleaned lexically: "." parts removed, ".." folded into their parent (and dropped
// at the root), repeated and trailing separators removed; "." for an empty result.
std::string cleanPath(std::string_view path);

}  // namespace morvek::tasks
