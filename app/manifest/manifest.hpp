#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "database/template.hpp"
#include "support/error.hpp"

namespace morvek::app {

// The built-in manifest address: templates.json on the master branch of the public
// template repository.
inline constexpr std::string_view kDefaultManifestURL =
    "https://raw.githubusercontent.com/morvek/templates/master/templates.json";

// MORVEK_TEMPLATES_URL when set and not empty, else the built-in address.
std::string manifestURL();

// Downloads the template manifest (10 seconds, at most 5 MiB) and parses it (see
// parseManifest): the templates in manifest order, not stored yet. Errors name the address
// as net::loggableUrl shows it: "fetching %s: HTTP %d", "fetching %s: <transport failure>",
// and "reading %s: <cause>" when the body broke off after the answer's headers.
base::Result<std::vector<Template>> fetchTemplateManifest(const std::string& url);

}  // namespace morvek::app
