#pragma once

#include <string>
#include <string_view>

namespace morvek::tasks {

// `text` without ASCII white space at either end.
std::string_view trimSpace(std::string_view text);

// A path cleaned lexically: "." parts removed, ".." folded into their parent (and dropped
// at the root), repeated and trailing separators removed; "." for an empty result.
std::string cleanPath(std::string_view path);

}  // namespace morvek::tasks
