#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "database/template.hpp"
#include "support/error.hpp"

namespace morvek::app {

// Reads a template manifest (JSON text, version "1"): its templates in manifest order, not
// stored yet, with only the manifest's fields set. Fails with "parsing manifest: ..." for
// text that is not such a manifest, and with the version message for any other version.
base::Result<std::vector<Template>> parseManifest(std::string_view text);

// A manifest entry's text keys and the template fields they fill, in manifest order.
struct ManifestField {
  const char* key;
  std::string Template::*member;
};
inline constexpr ManifestField kManifestFields[] = {
    {"id", &Template::Slug},
    {"name", &Template::Name},
    {"description", &Template::Description},
    {"category", &Template::Category},
    {"bootstrap_url", &Template::BootstrapURL},
    {"cowork_prompt_url", &Template::CoworkPromptURL},
    {"repo_url", &Template::RepoURL},
    {"template_path", &Template::TemplatePath},
    {"icon_url", &Template::IconURL},
    {"readme_url", &Template::ReadmeURL}};

}  // namespace morvek::app
