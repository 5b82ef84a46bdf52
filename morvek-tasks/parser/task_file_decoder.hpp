#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/base_names.hpp"
#include "model/task_file.hpp"
#include "parser/source_position.hpp"
#include "support/error.hpp"

namespace morvek::tasks {

// A key that the format does not know, which decoding ignores.
struct UnknownKey {
  NodePath mapping;  // the mapping that holds it: {} for the top level, {"steps", "1"}...
  std::string key;
  SourcePosition position;
  std::span<const std::string_view> knownKeys;  // the keys that mapping may hold
};

// Where the parts of a decoded text are, for messages that point template authors at them.
struct DecodeLayout {
  // Where the key of each mapping entry and each sequence item that was read is, by path.
  std::map<NodePath, SourcePosition> positions;
  std::vector<UnknownKey> unknownKeys;  // in the order of the text
  // The value that a decoding error is about, when there is one.
  std::optional<SourcePosition> errorPosition;

  // Where `path` is, or else the nearest entry around it that was read ({"steps", "0",
  // "id"} of a step without an id gives the step's position).
  std::optional<SourcePosition> nearest(NodePath path) const;
};

// Decodes YAML text into a StepFile without validating it. Only the first document is
// read, unknown keys are ignored, scalars keep their text as written, a null value leaves
// a field empty, and a value of the wrong kind is an error. With a `layout`, also notes
// where everything is, and which keys were ignored.
Result<StepFile> decodeTaskFile(std::string_view text, DecodeLayout* layout = nullptr);

}  // namespace morvek::tasks
