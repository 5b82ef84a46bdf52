#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace morvek::tasks {

// A place in a task file's text, counted from 1 (columns in characters); line 0 when
// unknown.
struct SourcePosition {
  size_t line = 0;
  size_t column = 0;
  friend bool operator==(const SourcePosition&, const SourcePosition&) = default;
};

// Where something sits in a task file's tree: mapping keys and sequence indexes (as decimal
// text) from the top, such as {"steps", "2", "depends_on", "0"}.
using NodePath = std::vector<std::string>;

}  // namespace morvek::tasks
