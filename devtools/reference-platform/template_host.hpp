#pragma once

#include <httplib.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "added_templates.hpp"
#include "support/error.hpp"

namespace morvek::refplatform {

// A sample template as samples/catalogue.json lists it; its files are samples/<id>/*.
struct SampleTemplate {
  std::string id;
  std::string name;
  std::string description;
  std::string category;
};

// Template ids become path segments and file names: lower-case letters, digits and inner
// hyphens.
bool isPlainTemplateID(std::string_view id);

// The template host: the manifest, each template's files and a page for the one repository
// that holds every template (in "templates/<category>/<id>"), served from the embedded
// samples and, after them, the templates tests added.
//   GET /templates.json
//   GET /templates/<id>/bootstrap.yaml | cowork-prompt.md | icon.svg | README.md
//   GET /repos/morvek-templates
class TemplateHost {
 public:
  // Reads the embedded catalogue and checks that every template has all of its files, so
  // a sample left out of the build shows at start-up rather than as a 404 later.
  static base::Result<TemplateHost> FromEmbeddedSamples();

  const std::vector<SampleTemplate>& templates() const { return templates_; }

  // The manifest, every address starting at `base` (such as "http://127.0.0.1:8080").
  nlohmann::ordered_json manifest(const std::string& base,
                                  const std::vector<AddedTemplate>& added = {}) const;

  // Adds the routes to `server`, whose manifest names addresses on 127.0.0.1 at
  // `listeningPort`. The handlers keep their own copy of the catalogue, so this object need
  // not outlive the server.
  void registerRoutes(httplib::Server& server, int listeningPort,
                      std::shared_ptr<const AddedTemplates> added) const;

 private:
  explicit TemplateHost(std::vector<SampleTemplate> templates) : templates_(std::move(templates)) {}

  const SampleTemplate* find(const std::string& id) const;

  std::vector<SampleTemplate> templates_;
};

}  // namespace morvek::refplatform
