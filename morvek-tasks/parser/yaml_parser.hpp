#pragma once

#include <istream>
#include <string_view>

#include "model/base_names.hpp"
#include "model/errors.hpp"
#include "model/task_file.hpp"
#include "support/error.hpp"

namespace morvek::tasks {

// Reads and validates task files. Holds no state: one value serves any number of files,
// from any thread.
class YAMLParser {
 public:
  // Reads the whole stream, decodes its first YAML document and validates it. Reading and
  // decoding failures wrap ErrParse; validation errors are returned as they are.
  Result<StepFile> Parse(std::istream& input) const;
  Result<StepFile> Parse(std::string_view text) const;
};

// The error Parse gives for a text that could not be read or decoded: ErrParse with the
// reason after it.
Error parseError(const Error& reason);

// The validation rules of a decoded file, in their order; the first failure is returned.
Result<void> validateTaskFile(const StepFile& file);

// Environment variable and port names: a letter or underscore, then letters, digits or
// underscores.
bool isValidVariableName(std::string_view name);

}  // namespace morvek::tasks
