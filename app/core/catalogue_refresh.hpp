#pragma once

#include <functional>
#include <vector>

#include "database/database.hpp"

namespace morvek::app {

// Where the catalogue comes from: the manifest's templates in manifest order, or why there
// are none (which leaves the catalogue as it is).
using ManifestSource = std::function<Result<std::vector<Template>>()>;

// The program's source: the manifest at manifestURL(), the address read anew at each call.
Result<std::vector<Template>> fetchManifestFromItsAddress();

// Once per start, after the store is open: fetches the manifest and hands its templates to
// the store. A manifest that cannot be had is logged and leaves the catalogue as it was;
// a reconciliation that fails is returned ("failed to seed data: ..."), and ends the start.
Result<void> refreshCatalogue(Database& db,
                              const ManifestSource& source = fetchManifestFromItsAddress);

}  // namespace morvek::app
