#pragma once

#include <string_view>
#include <vector>

#include "database/records.hpp"
#include "support/error.hpp"

namespace morvek::app {

// Reads a template manifest (JSON text, version "1"): its templates in manifest order, not
// stored yet, with only the manifest's fields set. Fails with "parsing manifest: ..." for
// text that is not such a manifest, and with the version message for any other version.
tasks::Result<std::vector<Template>> parseManifest(std::string_view text);

}  // namespace morvek::app
