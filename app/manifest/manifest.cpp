#include "manifest/manifest.hpp"

#include <fmt/format.h>

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "net/http_client.hpp"
#include "support/quote.hpp"

namespace morvek::app {
namespace {

using tasks::Error;
using tasks::fail;

constexpr size_t kManifestLimit = 5 * 1024 * 1024;

// A string member of an entry; a missing key reads as empty text.
tasks::Result<std::string> textField(const nlohmann::json& entry, const char* key) {
  auto found = entry.find(key);
  if (found == entry.end() || found->is_null()) return std::string();
  if (!found->is_string()) {
    return fail(fmt::format("\"{1}\" must be a string, not {0}", found->type_name(), key));
  }
  return found->get<std::string>();
}

}  // namespace

std::string manifestURL() {
  const char* configured = std::getenv("MORVEK_TEMPLATES_URL");
  if (configured != nullptr && *configured != '\0') return configured;
  return std::string(kDefaultManifestURL);
}

tasks::Result<std::vector<Template>> fetchTemplateManifest(const std::string& url) {
  auto response = net::send({.url = url, .maxBodyBytes = kManifestLimit});
  if (!response) {
    return fail(Error::wrap(response.error(),
                            fmt::format("fetching {}: {}", url, response.error().message())));
  }
  if (response->status < 200 || response->status > 299) {
    return fail(fmt::format("fetching {}: HTTP {}", url, response->status));
  }

  nlohmann::json manifest;
  try {
    manifest = nlohmann::json::parse(response->body);
  } catch (const nlohmann::json::exception& error) {
    return fail(fmt::format("parsing manifest: {}", error.what()));
  }
  if (!manifest.is_object()) return fail("parsing manifest: the manifest is not a JSON object");

  std::string version;
  if (auto found = manifest.find("version"); found != manifest.end() && !found->is_null()) {
    if (!found->is_string()) {
      return fail(fmt::format("parsing manifest: \"version\" must be a string, not {}",
                              found->type_name()));
    }
    version = found->get<std::string>();
  }
  std::vector<Template> templates;
  if (auto entries = manifest.find("templates"); entries != manifest.end() && !entries->is_null()) {
    if (!entries->is_array()) return fail("parsing manifest: \"templates\" must be an array");
    for (const nlohmann::json& entry : *entries) {
      if (!entry.is_object()) return fail("parsing manifest: a template entry is not an object");
      Template value;
      struct Field {
        const char* key;
        std::string* target;
      };
      const Field fields[] = {{"id", &value.Slug},
                              {"name", &value.Name},
                              {"description", &value.Description},
                              {"category", &value.Category},
                              {"bootstrap_url", &value.BootstrapURL},
                              {"cowork_prompt_url", &value.CoworkPromptURL},
                              {"repo_url", &value.RepoURL},
                              {"template_path", &value.TemplatePath},
                              {"icon_url", &value.IconURL},
                              {"readme_url", &value.ReadmeURL}};
      for (const Field& field : fields) {
        auto text = textField(entry, field.key);
        if (!text) return fail("parsing manifest: " + text.error().message());
        *field.target = std::move(*text);
      }
      templates.push_back(std::move(value));
    }
  }
  if (version != "1") {
    return fail(fmt::format("manifest version {} is not supported (want {}); upgrade morvek",
                            tasks::quote(version), tasks::quote("1")));
  }
  return templates;
}

}  // namespace morvek::app
