/*
 * Serves the template catalogue: a JSON manifest, each template's files and an HTML page of the
 * repository. FromEmbeddedSamples checks the built-in catalogue once and fails on the first
 * problem, so the handlers can rely on each sample being complete. registerRoutes then gives every
 * handler its own copy of the samples and a shared pointer to the added templates, which are read
 * again on each request. Samples come before added templates both in listings and in lookups.
 * kTemplateFiles ties it together: it decides which files are required, linked and served.
 */
#include "template_host.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <set>
#include <string_view>

#include "embedded_samples.hpp"
#include "support/text.hpp"

namespace morvek::refplatform {
namespace {

using base::fail;

// The files every template has, with the content type each is served as.
struct TemplateFile {
  std::string_view name;
  const char* contentType;
};
constexpr TemplateFile kTemplateFiles[] = {
    {"bootstrap.yaml", "text/yaml; charset=utf-8"},
    {"cowork-prompt.md", "text/markdown; charset=utf-8"},
    {"icon.svg", "image/svg+xml"},
    {"README.md", "text/markdown; charset=utf-8"},
};

// The pointer refers to the constant table, so it stays valid after `name` is gone.
const TemplateFile* findTemplateFile(std::string_view name) {
  const auto found = std::ranges::find(kTemplateFiles, name, &TemplateFile::name);
  return found == std::end(kTemplateFiles) ? nullptr : found;
}

// Embedded files lie directly under the id, as in "python-api/icon.svg"; the category is not part
// of this path, unlike in templatePath.
std::string samplePath(const SampleTemplate& sample, std::string_view file) {
  return fmt::format("{}/{}", sample.id, file);
}

// An entry that is not an object fails here as well, since find on any other JSON type gives
// end(). The message includes the whole entry because the id itself may be the missing field.
base::Result<std::string> textField(const nlohmann::json& entry, const char* key) {
  const auto found = entry.find(key);
  if (found == entry.end() || !found->is_string() || found->get<std::string>().empty()) {
    return fail(
        fmt::format("catalogue entry {}: \"{}\" must be a non-empty string", entry.dump(), key));
  }
  return found->get<std::string>();
}

// The body is set here, so the server's error handler, which only fills empty ones, leaves it as
// it is.
void notFound(httplib::Response& response) {
  response.status = 404;
  response.set_content(R"({"error":"not found"})", "application/json");
}

// Every template lives in one repository of templates, as a platform's catalogue does, in a
// folder per category: "templates/api/python-api". The folder's name is the template's id, which
// the page proposes as the project's name.
constexpr std::string_view kRepositoryName = "morvek-templates";

std::string templatePath(const std::string& category, const std::string& id) {
  return fmt::format("templates/{}/{}", category, id);
}

// The file addresses leave out the category to match the route /templates/ID/FILE; only
// template_path has it as a folder. For the id "python-api", the icon is at base +
// "/templates/python-api/icon.svg". ordered_json keeps the members in the order written here.
nlohmann::ordered_json manifestEntry(const std::string& base, const std::string& id,
                                     const std::string& name, const std::string& description,
                                     const std::string& category) {
  const std::string files = fmt::format("{}/templates/{}/", base, id);
  return {{"id", id},
          {"name", name},
          {"description", description},
          {"category", category},
          {"bootstrap_url", files + "bootstrap.yaml"},
          {"cowork_prompt_url", files + "cowork-prompt.md"},
          {"repo_url", fmt::format("{}/repos/{}", base, kRepositoryName)},
          {"template_path", templatePath(category, id)},
          {"icon_url", files + "icon.svg"},
          {"readme_url", files + "README.md"}};
}

// One template's folder in the repository page, with links to its files.
std::string repositoryFolder(const std::string& category, const std::string& id,
                             const std::string& name) {
  std::string links;
  // The links come from the same table the file route checks, so a file added to the table is
  // linked and accepted there without further changes.
  for (const TemplateFile& file : kTemplateFiles) {
    links += fmt::format("<li><a href=\"/templates/{0}/{1}\">{1}</a></li>", id, file.name);
  }
  return fmt::format("<li>{} ({})<ul>{}</ul></li>\n", base::escapeHtml(templatePath(category, id)),
                     base::escapeHtml(name), links);
}

// The repository's page: each template's folder, the samples first.
std::string repositoryPage(const std::vector<SampleTemplate>& samples,
                           const std::vector<AddedTemplate>& added) {
  std::string folders;
  for (const SampleTemplate& sample : samples) {
    folders += repositoryFolder(sample.category, sample.id, sample.name);
  }
  for (const AddedTemplate& extra : added) {
    folders += repositoryFolder(extra.category, extra.id, extra.name);
  }
  return fmt::format(
      "<!doctype html>\n<html lang=\"en\">\n<head><meta charset=\"utf-8\"><title>{0}</title>"
      "</head>\n<body>\n<h1>{0}</h1>\n<ul>\n{1}</ul>\n</body>\n</html>\n",
      kRepositoryName, folders);
}

// A file of a template a test added: its bootstrap file as given (or its status), and
// plain stand-ins for the rest.
void serveAddedFile(const AddedTemplate& added, const TemplateFile& file,
                    httplib::Response& response) {
  std::string content;
  if (file.name == "bootstrap.yaml") {
    // Any status but 0 replaces the file: with 500, the client gets a 500 and a JSON error, and
    // the bootstrap text is ignored. The early return keeps the YAML content type off that answer.
    if (added.bootstrapStatus != 0) {
      response.status = added.bootstrapStatus;
      response.set_content(R"({"error":"status set by /__ref/templates"})", "application/json");
      return;
    }
    content = added.bootstrap;
  } else if (file.name == "icon.svg" && added.icon) {
    content = *added.icon;
  } else if (file.name == "README.md" && added.readme) {
    content = *added.readme;
  } else if (file.name == "icon.svg") {
    content =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\">"
        "<rect width=\"24\" height=\"24\" rx=\"5\" fill=\"#64748b\"/></svg>\n";
  } else if (file.name == "README.md") {
    content = fmt::format("# {}\n\n{}\n", added.name, added.description);
  } else {
    // Only cowork-prompt.md is left at this point; a new name in kTemplateFiles would also end up
    // here until it gets its own branch.
    content = fmt::format("Set up the {} project in this folder.\n", added.name);
  }
  response.set_content(content, file.contentType);
}

}  // namespace

// Accepts "python-api" but not "-api", "Api" or "a/b", so an id can serve as a single folder name
// and URL segment without escaping.
bool isPlainTemplateID(std::string_view id) {
  if (id.empty() || id.front() == '-' || id.back() == '-') return false;
  return std::ranges::all_of(
      id, [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
}

base::Result<TemplateHost> TemplateHost::FromEmbeddedSamples() {
  const auto catalogueText = findSample("catalogue.json");
  if (!catalogueText) return fail("samples: catalogue.json is not embedded");
  nlohmann::json catalogue;
  // A syntax error in the catalogue becomes a failed Result like every other problem here, so the
  // caller has one way to handle them all.
  try {
    catalogue = nlohmann::json::parse(*catalogueText);
  } catch (const nlohmann::json::exception& error) {
    return fail(fmt::format("samples: parsing catalogue.json: {}", error.what()));
  }
  // A catalogue whose top level is not an object also ends up in this error, because find then
  // gives end(). An empty array is accepted and gives a host without samples.
  const auto entries = catalogue.find("templates");
  if (entries == catalogue.end() || !entries->is_array()) {
    return fail("samples: catalogue.json needs a \"templates\" array");
  }

  std::vector<SampleTemplate> templates;
  std::set<std::string> ids;
  for (const nlohmann::json& entry : *entries) {
    SampleTemplate sample;
    // Each key is paired with the member it fills, so one loop reads and checks all four. The
    // pointers refer to this round's `sample`, which is moved from only after they are last used.
    const std::pair<const char*, std::string*> fields[] = {{"id", &sample.id},
                                                           {"name", &sample.name},
                                                           {"description", &sample.description},
                                                           {"category", &sample.category}};
    for (const auto& [key, target] : fields) {
      auto text = textField(entry, key);
      if (!text) return fail("samples: " + text.error().message());
      *target = std::move(*text);
    }
    if (!isPlainTemplateID(sample.id))
      return fail(fmt::format("samples: bad template id {}", sample.id));
    // insert reports false in `second` when the id is already there. Ids must be unique because
    // find returns only the first match, which would leave the second template's files
    // unreachable.
    if (!ids.insert(sample.id).second) {
      return fail(fmt::format("samples: template id {} is listed twice", sample.id));
    }
    // Checking every file now lets the file route dereference findSample's result without a test.
    // Dropping this loop, or adding a file to the table without embedding it for each sample,
    // would break that.
    for (const TemplateFile& file : kTemplateFiles) {
      if (!findSample(samplePath(sample, file.name))) {
        return fail(fmt::format("samples: {} is not embedded", samplePath(sample, file.name)));
      }
    }
    templates.push_back(std::move(sample));
  }
  return TemplateHost(std::move(templates));
}

// The pointer refers into templates_, so it is valid only as long as this host is; nullptr means
// the id is not a sample's.
const SampleTemplate* TemplateHost::find(const std::string& id) const {
  const auto found = std::ranges::find(templates_, id, &SampleTemplate::id);
  return found == templates_.end() ? nullptr : &*found;
}

// `base` must have no trailing slash, since each address adds its own.
nlohmann::ordered_json TemplateHost::manifest(const std::string& base,
                                              const std::vector<AddedTemplate>& added) const {
  nlohmann::ordered_json entries = nlohmann::ordered_json::array();
  for (const SampleTemplate& sample : templates_) {
    entries.push_back(
        manifestEntry(base, sample.id, sample.name, sample.description, sample.category));
  }
  for (const AddedTemplate& extra : added) {
    entries.push_back(manifestEntry(base, extra.id, extra.name, extra.description, extra.category));
  }
  return {{"version", "1"}, {"templates", std::move(entries)}};
}

void TemplateHost::registerRoutes(httplib::Server& server, int listeningPort,
                                  std::shared_ptr<const AddedTemplates> added) const {
  using httplib::Request;
  using httplib::Response;

  // The server's own listening address, never the request's Host header: a client (or a
  // page that rebinds a name to 127.0.0.1) must not choose where the addresses point.
  const std::string base = fmt::format("http://127.0.0.1:{}", listeningPort);
  // `*this` is copied into the handler, so the routes keep working after the TemplateHost they
  // were registered from is gone. The manifest is built per request, so a template added later
  // shows up in the next answer.
  server.Get("/templates.json", [host = *this, base, added](const Request&, Response& response) {
    response.set_content(host.manifest(base, added->all()).dump(2) + "\n", "application/json");
  });

  server.Get(R"(/templates/([^/]+)/([^/]+))",
             [host = *this, added](const Request& request, Response& response) {
               // The name is checked against the table before any template is looked up, so an
               // unlisted file gets a 404 whatever the id. The temporary string may end with this
               // line, as the result points into the table.
               const TemplateFile* file = findTemplateFile(request.matches[2].str());
               if (file == nullptr) return notFound(response);
               if (const SampleTemplate* sample = host.find(request.matches[1])) {
                 // Present for every listed template: FromEmbeddedSamples checked it.
                 const std::string_view bytes = *findSample(samplePath(*sample, file->name));
                 return response.set_content(bytes.data(), bytes.size(), file->contentType);
               }
               // Reached only when no sample has the id, so a sample wins over an added template
               // of the same id. find returns a copy, which a concurrent clear can't touch while
               // it is being served.
               if (const auto extra = added->find(request.matches[1])) {
                 return serveAddedFile(*extra, *file, response);
               }
               notFound(response);
             });

  // The stand-in for the templates repository's page: what a browser shows for repo_url.
  server.Get(fmt::format("/repos/{}", kRepositoryName), [host = *this, added](const Request&,
                                                                              Response& response) {
    response.set_content(repositoryPage(host.templates_, added->all()), "text/html; charset=utf-8");
  });
}

}  // namespace morvek::refplatform
