/*
 * Prepares a list of steps for running: one function keeps those meant for a platform, the other
 * orders step ids so that each comes after its dependencies. Filtering has to come first, because
 * the sort counts a dependency on an id missing from its list as one that is never met, and then
 * reports a cycle.
 */
#include "runner/dag.hpp"

#include <fmt/format.h>

#include <deque>
#include <set>
#include <unordered_map>

#include "model/errors.hpp"

namespace morvek::tasks {

std::vector<Step> FilterStepsForPlatform(const std::vector<Step>& steps,
                                         std::string_view platform) {
  const auto applies = [&](const Step& step) {
    if (step.Platforms.empty()) return true;
    for (const std::string& name : step.Platforms) {
      if (name == platform) return true;
    }
    return false;
  };

  // The ids are collected in a pass of their own because a step may depend on one listed later.
  std::set<std::string, std::less<>> staying;
  for (const Step& step : steps) {
    if (applies(step)) staying.insert(step.ID);
  }

  std::vector<Step> result;
  for (const Step& step : steps) {
    if (!applies(step)) continue;
    Step copy = step;
    if (!copy.DependsOn.empty()) {
      std::vector<std::string> kept;
      for (const std::string& dependency : step.DependsOn) {
        // A dropped dependency is not replaced by its own dependencies: if c needs b, b needs a
        // and b is dropped, c no longer waits for a.
        if (staying.contains(dependency)) kept.push_back(dependency);
      }
      copy.DependsOn = std::move(kept);
    }
    result.push_back(std::move(copy));
  }
  return result;
}

Result<std::vector<std::string>> TopologicalSort(const std::vector<Step>& steps) {
  std::unordered_map<std::string, int> inDegree;
  std::unordered_map<std::string, std::vector<std::string>> dependents;
  for (const Step& step : steps) {
    inDegree.try_emplace(step.ID, 0);
    for (const std::string& dependency : step.DependsOn) {
      dependents[dependency].push_back(step.ID);
      // A dependency named twice is counted twice here and listed twice above, so the countdown
      // still reaches zero.
      ++inDegree[step.ID];
    }
  }

  std::deque<std::string> ready;
  // Walks the steps, not the hash map, so that steps without dependencies come out in list order
  // on each run.
  for (const Step& step : steps) {
    if (inDegree[step.ID] == 0) ready.push_back(step.ID);
  }

  std::vector<std::string> order;
  while (!ready.empty()) {
    std::string id = std::move(ready.front());
    ready.pop_front();
    if (auto found = dependents.find(id); found != dependents.end()) {
      for (const std::string& dependent : found->second) {
        if (--inDegree[dependent] == 0) ready.push_back(dependent);
      }
    }
    order.push_back(std::move(id));
  }

  // Steps on a cycle, or behind one, never reach zero. If a and b need each other and c stands
  // alone, the message says 1 of 3.
  if (order.size() != steps.size()) {
    return fail(Error::wrap(ErrCyclicDependency, fmt::format("{}: processed {} of {} steps",
                                                             ErrCyclicDependency.message(),
                                                             order.size(), steps.size())));
  }
  return order;
}

}  // namespace morvek::tasks
