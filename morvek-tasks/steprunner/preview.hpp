#pragma once

#include <istream>
#include <string_view>

#include "model/base_names.hpp"
#include "model/records.hpp"
#include "steprunner/errors.hpp"
#include "support/error.hpp"

namespace morvek::tasks::steprunner {

// Parses a task file and describes what a run would do, without running anything: the
// steps in dependency order (every step, whatever its platforms), the declared variables
// and the ports, both sorted by name. Parse, validation and cycle errors are returned
// unchanged.
Result<PreviewResult> PreviewReader(std::istream& input);
Result<PreviewResult> PreviewString(std::string_view text);

}  // namespace morvek::tasks::steprunner
