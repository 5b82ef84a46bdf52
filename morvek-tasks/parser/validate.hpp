#pragma once

#include <optional>

#include "model/base_names.hpp"
#include "model/task_file.hpp"
#include "parser/source_position.hpp"
#include "support/error.hpp"

namespace morvek::tasks {

// The first validation rule a decoded file breaks, and what in the file it is about: the
// entry the rule looked at, such as {"steps", "1", "mode"}. When that entry is missing from
// the file, the nearest one around it stands for it.
struct ValidationFailure {
  Error error;
  NodePath subject;
};

std::optional<ValidationFailure> findValidationFailure(const StepFile& file);

}  // namespace morvek::tasks
