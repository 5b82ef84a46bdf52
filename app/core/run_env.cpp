/*
 * Builds the map afresh on each call: the address goes in first, and a token failure costs only
 * its own entry.
 */
#include "core/run_env.hpp"

#include "log/log.hpp"

namespace morvek::app {

TextMap getBuiltInEnvVars(SharedPieces& shared, Account& account) {
  TextMap vars{{"MORVEK_AUTH_SERVICE_URL", shared.auth.get()->baseURL()}};
  if (auto token = account.EnsureAPIToken()) {
    vars["MORVEK_API_TOKEN"] = std::move(*token);
  } else {
    log::Warn("failed to ensure API token for task env", {{"error", token.error().message()}});
  }
  return vars;
}

}  // namespace morvek::app
