#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "model/base_names.hpp"
#include "model/task_file.hpp"
#include "support/error.hpp"

namespace morvek::tasks {

// The steps that apply to `platform` (an empty `platforms` list means all), as copies
// whose depends_on keeps only the ids of steps that stay.
std::vector<Step> FilterStepsForPlatform(const std::vector<Step>& steps, std::string_view platform);

// Step ids in an order that respects depends_on: breadth first with a FIFO queue, so
// among steps that become ready together the one listed first runs first. A cycle (or a
// dependency on an id not in the list) gives ErrCyclicDependency.
Result<std::vector<std::string>> TopologicalSort(const std::vector<Step>& steps);

}  // namespace morvek::tasks
