#pragma once

#include <istream>
#include <string_view>

#include "model/base_names.hpp"
#include "model/records.hpp"
#include "steprunner/errors.hpp"
#include "steprunner/options.hpp"
#include "support/cancel.hpp"

namespace morvek::tasks::steprunner {

// Parses and runs a task file. Parse, validation and planning errors (and port allocation
// failures) are returned as they are; step failures show only in the result.
Result<RunResult> RunReader(const CancelToken& token, std::istream& input,
                            const RunOptions& options = {});
Result<RunResult> RunString(const CancelToken& token, std::string_view text,
                            const RunOptions& options = {});

}  // namespace morvek::tasks::steprunner
