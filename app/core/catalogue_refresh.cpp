/*
 * Brings the stored catalogue in line with a manifest from a replaceable source; only a failed
 * reconciliation reaches the caller as an error.
 */
#include "core/catalogue_refresh.hpp"

#include "log/log.hpp"
#include "manifest/manifest.hpp"

namespace morvek::app {

Result<std::vector<Template>> fetchManifestFromItsAddress() {
  return fetchTemplateManifest(manifestURL());
}

Result<void> refreshCatalogue(Database& db, const ManifestSource& source) {
  auto manifest = source();
  if (!manifest) {
    log::Warn("templates manifest unavailable; template gallery will be empty until next restart",
              {{"error", manifest.error().message()}});
    // Reported as success, so that the start goes on with the templates already stored.
    return {};
  }
  log::Info("templates manifest fetched", {{"count", manifest->size()}});
  MORVEK_TRY(db.reconcileCatalogue(*manifest), "failed to seed data");
  return {};
}

}  // namespace morvek::app
