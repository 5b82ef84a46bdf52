#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/base_names.hpp"
#include "model/task_file.hpp"
#include "parser/source_position.hpp"
#include "support/error.hpp"

namespace morvek::tasks {

// A key the format does not know, worded for the file's author, such as
// `unknown key "depends_onn" in step "b"; did you mean "depends_on"?`.
struct UnknownKeyNotice {
  SourcePosition position;
  std::string message;
};

// A parse of a task file for its author: the same result as YAMLParser::Parse, with where
// the error is and which keys the program ignores.
struct TaskFileDiagnosis {
  Result<StepFile> file;
  // What the error is about, when it concerns a key, a value or an entry of the file.
  std::optional<SourcePosition> errorPosition;
  // In the order of the text. Empty when the text could not be decoded.
  std::vector<UnknownKeyNotice> unknownKeys;
};

// Parses and validates `text` as YAMLParser::Parse does, noting positions on the way. Costs
// a walk over the document more than Parse, so only authoring tools use it.
TaskFileDiagnosis diagnoseTaskFile(std::string_view text);

}  // namespace morvek::tasks
