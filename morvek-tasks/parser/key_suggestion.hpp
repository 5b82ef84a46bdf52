#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace morvek::tasks {

// The number of single-character insertions, deletions, substitutions and swaps of two
// neighbours that turn `a` into `b`, ignoring ASCII letter case.
size_t keyDistance(std::string_view a, std::string_view b);

// The known key that `key` is most likely a misspelling of: the nearest by keyDistance
// (the first of equals), when it is near enough for a key that long. One edit is allowed
// up to five characters, two up to eight, three beyond; anything further is no suggestion.
std::optional<std::string_view> closestKey(std::string_view key,
                                           std::span<const std::string_view> known);

}  // namespace morvek::tasks
