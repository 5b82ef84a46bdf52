// libFuzzer entry: any bytes give templates or an error with one of the parser's messages,
// and the templates read back unchanged from a manifest written out of them.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "manifest/manifest_parser.hpp"

namespace {

using morvek::app::Template;

// Writes only the table's fields. dump() throws on invalid UTF-8, which cannot come up here
// because the parser has already refused such input.
std::string manifestOf(const std::vector<Template>& templates) {
  nlohmann::json entries = nlohmann::json::array();
  for (const Template& value : templates) {
    nlohmann::json entry = nlohmann::json::object();
    for (const morvek::app::ManifestField& field : morvek::app::kManifestFields)
      entry[field.key] = value.*field.member;
    entries.push_back(std::move(entry));
  }
  // Each pair starts with a string, so nlohmann reads the braces as an object and not as an array.
  return nlohmann::json{{"version", "1"}, {"templates", std::move(entries)}}.dump();
}

bool sameTemplates(const std::vector<Template>& a, const std::vector<Template>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // The manifest cannot set these three, so in the first parse they must still be zero or empty.
    if (a[i].ID != 0 || !a[i].IconSVG.empty() || !a[i].ReadmeMarkdown.empty()) return false;
    for (const morvek::app::ManifestField& field : morvek::app::kManifestFields) {
      if (a[i].*field.member != b[i].*field.member) return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto parsed = morvek::app::parseManifest(input);
  if (!parsed) {
    // A trap makes libFuzzer keep the input; an error with one of the two known starts is a normal
    // result.
    const std::string& message = parsed.error().message();
    if (!message.starts_with("parsing manifest: ") && !message.starts_with("manifest version ")) {
      __builtin_trap();
    }
    return 0;
  }
  // Second pass: what was accepted once must be accepted again with the same values in the same
  // order.
  const auto again = morvek::app::parseManifest(manifestOf(*parsed));
  if (!again || !sameTemplates(*parsed, *again)) __builtin_trap();
  return 0;
}
