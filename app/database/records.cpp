/*
 * Converts stored records to JSON and moves times between SQLite's text and time points. The
 * to_json overloads are found by nlohmann::json through argument-dependent lookup, so a record can
 * be assigned straight to a JSON value. Both time functions work in UTC whatever the process's
 * time zone, and ordered_json keeps the keys in the order written here.
 */
#include "database/records.hpp"

#include <fmt/format.h>

#include <ctime>
#include <nlohmann/json.hpp>

namespace morvek::app {

using Json = nlohmann::ordered_json;

TimePoint parseSqliteTime(const std::string& text) {
  std::tm parts{};
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  // Also accepts the "T" separator and ignores a fraction or zone that may follow.
  if (std::sscanf(text.c_str(), "%d-%d-%d%*c%d:%d:%d", &year, &month, &day, &hour, &minute,
                  &second) < 3) {
    // Without a full date, as with empty text, the result is the epoch, which formatUtc writes as
    // 1970-01-01T00:00:00Z. A date alone passes and means midnight.
    return TimePoint{};
  }
  // tm counts years from 1900 and months from 0: "2026-12-16" becomes 126, 11, 16.
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = hour;
  parts.tm_min = minute;
  parts.tm_sec = second;
  // timegm reads the fields as UTC; mktime would shift them by the local offset.
  return std::chrono::system_clock::from_time_t(timegm(&parts));
}

std::string formatUtc(TimePoint time) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm parts{};
  gmtime_r(&seconds, &parts);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", parts.tm_year + 1900, parts.tm_mon + 1,
                     parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
}

void to_json(Json& json, const Template& value) {
  json = Json{{"id", value.ID},
              {"slug", value.Slug},
              {"name", value.Name},
              {"iconSvg", value.IconSVG},
              {"iconUrl", value.IconURL},
              {"description", value.Description},
              {"readmeMarkdown", value.ReadmeMarkdown},
              {"readmeUrl", value.ReadmeURL},
              {"repoUrl", value.RepoURL},
              {"bootstrapUrl", value.BootstrapURL},
              {"coworkPromptUrl", value.CoworkPromptURL},
              {"templatePath", value.TemplatePath},
              {"category", value.Category},
              {"createdAt", formatUtc(value.CreatedAt)},
              {"updatedAt", formatUtc(value.UpdatedAt)}};
}

void to_json(Json& json, const Setting& value) {
  json = Json{{"key", value.Key}, {"value", value.Value}};
}

void to_json(Json& json, const RecentProject& value) {
  json = Json{{"path", value.Path}, {"name", value.Name}, {"openedAt", formatUtc(value.OpenedAt)}};
}

}  // namespace morvek::app
