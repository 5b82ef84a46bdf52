#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "database/database.hpp"

namespace morvek::app {

// The store side of the template operations the page calls. Icons are sanitised on
// their way out, also when they come from the store.
Result<std::vector<Template>> getTemplates(Database& db);
Result<Template> getTemplate(Database& db, int64_t id);

// The icon (sanitised SVG) or readme (Markdown) of a template: from the store, or
// downloaded once and cached there. Empty text when there is none or it cannot be had.
// Downloads connect only to public addresses unless the manifest address (manifestURL())
// is on this machine or its network.
std::string getTemplateIcon(Database& db, int64_t id);
std::string getTemplateReadme(Database& db, int64_t id);

// GET with a 10-second limit, at most 5 MiB of the body, and with publicAddressesOnly
// passed on to the HTTP client; a status outside 200-299 is the error "HTTP %d from %s"
// (the address as net::loggableUrl shows it).
base::Result<std::string> fetchText(const std::string& url, bool publicAddressesOnly);

}  // namespace morvek::app
