#pragma once

#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "model/base_names.hpp"
#include "support/error.hpp"

namespace morvek::tasks {

// A command text either common to all platforms or chosen per platform name.
struct PlatformString {
  std::string Common;
  // Absent when the text was a scalar; present (possibly empty) when it was a mapping.
  std::optional<std::map<std::string, std::string>> PerPlatform;

  struct Resolved {
    std::string text;
    bool found = false;
  };
  // `Common` when it is not empty; else the entry for `platform` (found even when its
  // text is empty); else nothing.
  Resolved Resolve(std::string_view platform) const;
  bool IsEmpty() const;

  friend bool operator==(const PlatformString&, const PlatformString&) = default;
};

// JSON form: a string holding `Common`, else an object of the entries, else null.
void to_json(nlohmann::ordered_json& json, const PlatformString& value);
// Reads a JSON string or an object of strings; null reads as empty.
Result<PlatformString> platformStringFromJson(const nlohmann::ordered_json& json);

}  // namespace morvek::tasks
