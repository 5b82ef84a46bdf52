/*
 * Finds the known key nearest to a mistyped one by computing an edit distance to each candidate
 * and keeping the smallest that is within a limit set by the key's length.
 */
#include "parser/key_suggestion.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "model/base_names.hpp"
#include "support/text.hpp"

namespace morvek::tasks {

size_t keyDistance(std::string_view a, std::string_view b) {
  const std::string left = lowerAscii(a);
  const std::string right = lowerAscii(b);
  // Three rows of the usual dynamic programme suffice: swaps look two rows back.
  std::vector<size_t> twoBack(right.size() + 1);
  std::vector<size_t> previous(right.size() + 1);
  std::vector<size_t> current(right.size() + 1);
  // Turning an empty prefix into `column` characters takes that many insertions.
  for (size_t column = 0; column <= right.size(); ++column) previous[column] = column;
  for (size_t row = 1; row <= left.size(); ++row) {
    current[0] = row;
    for (size_t column = 1; column <= right.size(); ++column) {
      const size_t substitution = left[row - 1] == right[column - 1] ? 0 : 1;
      current[column] = std::min(
          {previous[column] + 1, current[column - 1] + 1, previous[column - 1] + substitution});
      // A swap costs one edit on top of the prefixes before both pairs: for "nmae" and "name", row
      // 3 and column 3 take twoBack[1] + 1 = 1.
      if (row > 1 && column > 1 && left[row - 1] == right[column - 2] &&
          left[row - 2] == right[column - 1]) {
        current[column] = std::min(current[column], twoBack[column - 2] + 1);
      }
    }
    // The finished row ends up in `previous`, and the oldest becomes scratch space.
    std::swap(twoBack, previous);
    std::swap(previous, current);
  }
  return previous[right.size()];
}

std::optional<std::string_view> closestKey(std::string_view key,
                                           std::span<const std::string_view> known) {
  const size_t allowed = std::clamp<size_t>(key.size() / 3, 1, 3);
  std::optional<std::string_view> closest;
  // Starting one above the limit lets a single strict comparison reject distant keys and keep the
  // first of equals.
  size_t closestDistance = allowed + 1;
  for (std::string_view candidate : known) {
    const size_t distance = keyDistance(key, candidate);
    if (distance < closestDistance) {
      closest = candidate;
      closestDistance = distance;
    }
  }
  return closest;
}

}  // namespace morvek::tasks
