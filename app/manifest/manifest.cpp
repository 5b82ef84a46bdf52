#include "manifest/manifest.hpp"

#include <fmt/format.h>

#include "manifest/manifest_parser.hpp"
#include "net/http_client.hpp"
#include "net/loggable_url.hpp"
#include "support/environment.hpp"

namespace morvek::app {
namespace {

constexpr size_t kManifestLimit = 5 * 1024 * 1024;

}  // namespace

std::string manifestURL() {
  const std::optional<std::string> configured = base::environment::get("MORVEK_TEMPLATES_URL");
  if (configured && !configured->empty()) return *configured;
  return std::string(kDefaultManifestURL);
}

base::Result<std::vector<Template>> fetchTemplateManifest(const std::string& url) {
  // Errors end up in the log: the address they show holds no credentials.
  const std::string shown = net::loggableUrl(url);
  // A body cut off at the limit is no complete JSON document: parsing reports it.
  auto response = net::send({.url = url, .maxBodyBytes = kManifestLimit});
  if (!response) {
    const bool reading = base::is(response.error(), net::ErrReadingBody);
    return base::fail((reading ? "reading " : "fetching ") + shown, response.error());
  }
  if (response->status < 200 || response->status > 299) {
    return base::fail(fmt::format("fetching {}: HTTP {}", shown, response->status));
  }
  return parseManifest(response->body);
}

}  // namespace morvek::app
