#pragma once

#include <map>
#include <string>

#include "model/base_names.hpp"
#include "model/task_file.hpp"
#include "support/error.hpp"

namespace morvek::tasks {

using EnvMap = std::map<std::string, std::string>;

// Declared defaults overlaid with the supplied values (which win, and may name variables
// the file does not declare). A required variable left without a value gives
// ErrMissingEnvVar naming every such variable in byte order.
Result<EnvMap> ResolveEnv(const std::map<std::string, EnvVarDef>& declared, const EnvMap& supplied);

}  // namespace morvek::tasks
