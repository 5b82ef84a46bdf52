#pragma once

#include <chrono>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>

namespace morvek::app {

using TimePoint = std::chrono::system_clock::time_point;

// One template of the cached catalogue (a row of `templates`).
struct Template {
  int64_t ID = 0;
  std::string Slug;
  std::string Name;
  std::string IconSVG;
  std::string IconURL;
  std::string Description;
  std::string ReadmeMarkdown;
  std::string ReadmeURL;
  std::string RepoURL;
  std::string BootstrapURL;
  std::string CoworkPromptURL;
  std::string TemplatePath;
  std::string Category;
  TimePoint CreatedAt{};
  TimePoint UpdatedAt{};
};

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
