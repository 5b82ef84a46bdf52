/*
 * Turns manifest text into Template records in two stages: the JSON is checked and copied into a
 * version and a list, and then the version is compared with "1". Each entry is filled by walking
 * kManifestFields, so that table decides which record fields the manifest can set. The first error
 * ends the parse, and no partial list comes back.
 */
#include "manifest/manifest_parser.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "support/quote.hpp"

namespace morvek::app {
namespace {

using base::fail;
using base::Result;
using nlohmann::json;

// A string member; a missing or null one reads as empty text.
Result<std::string> textMember(const json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return std::string();
  if (!found->is_string()) {
    return fail(fmt::format("\"{}\" must be a string, not {}", key, found->type_name()));
  }
  return found->get<std::string>();
}

Result<Template> readEntry(const json& entry) {
  if (!entry.is_object()) return fail("a template entry is not an object");
  Template value;
  // Record fields outside the table keep the values a new Template has.
  for (const ManifestField& field : kManifestFields)
    value.*field.member = MORVEK_TRY(textMember(entry, field.key));
  return value;
}

struct ManifestFile {
  std::string version;
  std::vector<Template> templates;
};

Result<ManifestFile> readManifestFile(std::string_view text) {
  json document;
  try {
    document = json::parse(text);
  } catch (const json::exception& error) {
    // The base exception type also covers numbers out of range, such as 1e999, which are not
    // parse_error.
    return fail(error.what());
  }
  if (!document.is_object()) return fail("the manifest is not a JSON object");

  ManifestFile manifest;
  manifest.version = MORVEK_TRY(textMember(document, "version"));
  const auto entries = document.find("templates");
  if (entries == document.end() || entries->is_null()) return manifest;
  if (!entries->is_array()) return fail("\"templates\" must be an array");
  for (const json& entry : *entries) manifest.templates.push_back(MORVEK_TRY(readEntry(entry)));
  return manifest;
}

}  // namespace

Result<std::vector<Template>> parseManifest(std::string_view text) {
  // The context goes in front of JSON and shape errors only; the version message below stands
  // alone.
  ManifestFile manifest = MORVEK_TRY(readManifestFile(text), "parsing manifest");
  if (manifest.version != "1") {
    return fail(fmt::format("manifest version {} is not supported (want {}); upgrade morvek",
                            base::quote(manifest.version), base::quote("1")));
  }
  // Without std::move, returning a member of a local would copy the list.
  return std::move(manifest.templates);
}

}  // namespace morvek::app
