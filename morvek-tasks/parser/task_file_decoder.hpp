#pragma once

#include <string_view>

#include "model/task_file.hpp"
#include "support/error.hpp"

namespace morvek::tasks {

// Decodes YAML text into a StepFile without validating it. Only the first document is
// read, unknown keys are ignored, scalars keep their text as written, a null value leaves
// a field empty, and a value of the wrong kind is an error.
Result<StepFile> decodeTaskFile(std::string_view text);

}  // namespace morvek::tasks
