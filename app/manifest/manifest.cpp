#include "manifest/manifest.hpp"

#include <fmt/format.h>

#include "manifest/manifest_parser.hpp"
#include "net/http_client.hpp"
#include "support/environment.hpp"

namespace morvek::app {
namespace {

constexpr size_t kManifestLimit = 5 * 1024 * 1024;

}  // namespace

std::string manifestURL() {
  const std::optional<std::string> configured = tasks::environment::get("MORVEK_TEMPLATES_URL");
  if (configured && !configured->empty()) return *configured;
  return std::string(kDefaultManifestURL);
}

tasks::Result<std::vector<Template>> fetchTemplateManifest(const std::string& url) {
  // A body cut off at the limit is no complete JSON document: parsing reports it.
  const net::Response response =
      MORVEK_TRY(net::send({.url = url, .maxBodyBytes = kManifestLimit}), "fetching " + url);
  if (response.status < 200 || response.status > 299) {
    return tasks::fail(fmt::format("fetching {}: HTTP {}", url, response.status));
  }
  return parseManifest(response.body);
}

}  // namespace morvek::app
