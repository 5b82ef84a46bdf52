/*
 * Chooses a command text for a platform and converts it to and from JSON. Common text beats the
 * entries both in Resolve and in to_json, so a value holding both is written without its entries.
 */
#include "model/platform_string.hpp"

#include <nlohmann/json.hpp>

namespace morvek::tasks {

PlatformString::Resolved PlatformString::Resolve(std::string_view platform) const {
  if (!Common.empty()) return {Common, true};
  if (PerPlatform) {
    // A hit returns found even for an empty text, which lets callers tell "nothing to run" from
    // "not defined here".
    if (auto entry = PerPlatform->find(std::string(platform)); entry != PerPlatform->end()) {
      return {entry->second, true};
    }
  }
  return {};
}

bool PlatformString::IsEmpty() const {
  return Common.empty() && (!PerPlatform || PerPlatform->empty());
}

void to_json(nlohmann::ordered_json& json, const PlatformString& value) {
  if (!value.Common.empty()) {
    json = value.Common;
  } else if (value.PerPlatform && !value.PerPlatform->empty()) {
    json = nlohmann::ordered_json::object();
    for (const auto& [platform, text] : *value.PerPlatform) json[platform] = text;
  } else {
    json = nullptr;
  }
}

Result<PlatformString> platformStringFromJson(const nlohmann::ordered_json& json) {
  PlatformString value;
  if (json.is_null()) return value;
  if (json.is_string()) {
    value.Common = json.get<std::string>();
    return value;
  }
  if (json.is_object()) {
    // Created before the loop so that {} reads as a present but empty mapping.
    value.PerPlatform.emplace();
    for (const auto& [platform, text] : json.items()) {
      // One bad entry rejects the whole object; no partly filled value is returned.
      if (!text.is_string()) return fail("run must be a JSON string or object");
      (*value.PerPlatform)[platform] = text.get<std::string>();
    }
    return value;
  }
  return fail("run must be a JSON string or object");
}

}  // namespace morvek::tasks
