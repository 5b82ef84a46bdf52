#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>

#include "database/template.hpp"

namespace morvek::app {

struct Setting {
  std::string Key;
  std::string Value;
};

struct RecentProject {
  std::string Path;
  std::string Name;
  TimePoint OpenedAt{};
};

// JSON as the page sees it: camelCase keys, times in RFC 3339 (UTC).
void to_json(nlohmann::ordered_json& json, const Template& value);
void to_json(nlohmann::ordered_json& json, const Setting& value);
void to_json(nlohmann::ordered_json& json, const RecentProject& value);

// SQLite's CURRENT_TIMESTAMP text ("2026-12-16 12:00:00", UTC) and back.
TimePoint parseSqliteTime(const std::string& text);
std::string formatUtc(TimePoint time);

}  // namespace morvek::app
