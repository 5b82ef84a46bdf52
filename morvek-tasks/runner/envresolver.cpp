/*
 * Merges declared defaults and supplied values into one map, then checks the required names
 * against the merged result.
 */
#include "runner/envresolver.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <vector>

#include "model/errors.hpp"

namespace morvek::tasks {

Result<EnvMap> ResolveEnv(const std::map<std::string, EnvVarDef>& declared,
                          const EnvMap& supplied) {
  EnvMap result;
  for (const auto& [name, def] : declared) {
    // An empty default adds no entry, so it cannot satisfy a required variable below.
    if (!def.Default.empty()) result[name] = def.Default;
  }
  for (const auto& [name, value] : supplied) result[name] = value;

  // `declared` is ordered by name, so the missing names come out in byte order.
  std::vector<std::string> missing;
  for (const auto& [name, def] : declared) {
    // Presence decides, not content: a variable supplied as an empty string passes.
    if (def.Required && !result.contains(name)) missing.push_back(name);
  }
  if (!missing.empty()) {
    return fail(Error::wrap(ErrMissingEnvVar, fmt::format("{}: {}", ErrMissingEnvVar.message(),
                                                          fmt::join(missing, ", "))));
  }
  return result;
}

}  // namespace morvek::tasks
