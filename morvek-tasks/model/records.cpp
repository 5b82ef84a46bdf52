/*
 * Turns run records into JSON and enumerators into text and back. One table per enumeration serves
 * both directions: toText and fromText search it through the `table` overload for their type, so
 * the two cannot disagree. The to_json functions build on these and on formatTimestamp, and nested
 * records are converted by their own to_json. Keys appear in the order they are assigned, so
 * moving a line changes the output.
 */
#include "model/records.hpp"

#include <fmt/format.h>

#include <ctime>
#include <nlohmann/json.hpp>
#include <span>

namespace morvek::tasks {

using Json = nlohmann::ordered_json;

namespace {

// One row of a table. An enumerator without a row has empty text and is never returned by
// fromText.
template <typename Enum>
struct Named {
  Enum value;
  std::string_view text;
};

constexpr Named<StepStatus> kStepStatuses[] = {
    {StepStatus::Running, "running"},
    {StepStatus::Success, "success"},
    {StepStatus::Failed, "failed"},
    {StepStatus::Skipped, "skipped"},
};

constexpr Named<EventType> kEventTypes[] = {
    {EventType::Status, "status"}, {EventType::Stdout, "stdout"},   {EventType::Stderr, "stderr"},
    {EventType::Error, "error"},   {EventType::Warning, "warning"}, {EventType::Notice, "notice"},
    {EventType::Debug, "debug"},
};

constexpr Named<ExecMode> kExecModes[] = {
    {ExecMode::Foreground, "foreground"},
    {ExecMode::Background, "background"},
    {ExecMode::Terminal, "terminal"},
};

// StepType::Unknown has no row, so no text in a task file can be read as it.
constexpr Named<StepType> kStepTypes[] = {
    {StepType::Command, "command"},
    {StepType::ToolCheck, "tool_check"},
    {StepType::WriteEnv, "write_env"},
};

// The table of an enumeration, chosen by a value's type.
std::span<const Named<StepStatus>> table(StepStatus) {
  return kStepStatuses;
}
std::span<const Named<EventType>> table(EventType) {
  return kEventTypes;
}
std::span<const Named<ExecMode>> table(ExecMode) {
  return kExecModes;
}
std::span<const Named<StepType>> table(StepType) {
  return kStepTypes;
}

// The view returned points into a string literal of the table, so it stays valid for the whole
// program.
template <typename Enum>
std::string_view textOf(Enum value) {
  for (const Named<Enum>& entry : table(value)) {
    if (entry.value == value) return entry.text;
  }
  return {};
}

}  // namespace

std::string_view toText(StepStatus value) {
  return textOf(value);
}
std::string_view toText(EventType value) {
  return textOf(value);
}
std::string_view toText(ExecMode value) {
  return textOf(value);
}
std::string_view toText(StepType value) {
  return textOf(value);
}

template <typename Enum>
std::optional<Enum> fromText(std::string_view text) {
  // Enum{} serves only to select the overload; its value is not looked at.
  for (const Named<Enum>& entry : table(Enum{})) {
    if (entry.text == text) return entry.value;
  }
  return std::nullopt;
}

// The template body is visible only here, so each enumeration needs its own instantiation; a call
// for another type would not link.
template std::optional<StepStatus> fromText(std::string_view text);
template std::optional<EventType> fromText(std::string_view text);
template std::optional<ExecMode> fromText(std::string_view text);
template std::optional<StepType> fromText(std::string_view text);

std::string formatTimestamp(Timestamp time) {
  const auto sinceEpoch = time.time_since_epoch();
  // floor rounds down even before 1970, which keeps the fraction non-negative: -0.25 s becomes
  // second -1 plus 750000000 ns.
  auto seconds = std::chrono::floor<std::chrono::seconds>(sinceEpoch);
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(sinceEpoch - seconds);
  const std::time_t whole = static_cast<std::time_t>(seconds.count());
  std::tm local{};
  // Uses the caller's buffer, unlike localtime, whose shared result another thread could
  // overwrite.
  localtime_r(&whole, &local);

  // tm counts years from 1900 and months from 0, so March 2026 is held as 126 and 2.
  std::string text =
      fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  if (nanos.count() != 0) {
    // Padding to nine digits keeps the leading zeros that give the fraction its scale. 120000000
    // ns loses everything after index 1 and becomes "12"; 5 ns stays "000000005". As the count is
    // not zero, a digit always remains.
    std::string fraction = fmt::format("{:09}", nanos.count());
    fraction.erase(fraction.find_last_not_of('0') + 1);
    text += "." + fraction;
  }
  const long offset = local.tm_gmtoff;
  // Any zone with no offset at that moment is written as "Z", not just UTC itself.
  if (offset == 0) {
    text += "Z";
  } else {
    // Split without the sign, which would otherwise appear in both parts: -12600 s gives 3 hours
    // and 1800 s, hence "-03:30".
    const long magnitude = offset < 0 ? -offset : offset;
    text += fmt::format("{}{:02}:{:02}", offset < 0 ? '-' : '+', magnitude / 3600,
                        magnitude % 3600 / 60);
  }
  return text;
}

void to_json(Json& json, const StepEvent& value) {
  json = Json::object();
  json["type"] = toText(value.Type);
  json["step_id"] = value.StepID;
  json["step_name"] = value.StepName;
  // Tests for presence, not for a value, because Running is a status worth reporting too.
  if (value.Status) json["status"] = toText(*value.Status);
  if (!value.Output.empty()) json["output"] = value.Output;
  if (!value.Error.empty()) json["error"] = value.Error;
  json["timestamp"] = formatTimestamp(value.Timestamp);
}

void to_json(Json& json, const StepResult& value) {
  json = Json::object();
  json["step_id"] = value.StepID;
  json["step_name"] = value.StepName;
  json["status"] = toText(value.Status);
  json["exit_code"] = value.ExitCode;
  if (!value.Error.empty()) json["error"] = value.Error;
  // The count is in nanoseconds, the unit of the field's type.
  json["duration"] = value.Duration.count();
  if (value.NetworkError) json["network_error"] = true;
}

void to_json(Json& json, const RunResult& value) {
  json = Json::object();
  // Keeps "no step applied" (null) apart from an empty list ([]).
  json["steps"] = value.Steps ? Json(*value.Steps) : Json(nullptr);
  json["success"] = value.Success;
  json["duration"] = value.Duration.count();
}

void to_json(Json& json, const StepSummary& value) {
  json = Json::object();
  json["id"] = value.ID;
  json["name"] = value.Name;
  // A summary carries no text for an unknown type, so Unknown is written as "".
  json["type"] = toText(value.Type);
  if (!value.Mode.empty()) json["mode"] = value.Mode;
  if (!value.DependsOn.empty()) json["depends_on"] = value.DependsOn;
  if (!value.Tool.empty()) json["tool"] = value.Tool;
  if (!value.Platforms.empty()) json["platforms"] = value.Platforms;
}

void to_json(Json& json, const EnvVarSummary& value) {
  json = Json::object();
  json["name"] = value.Name;
  if (!value.Description.empty()) json["description"] = value.Description;
  if (!value.Default.empty()) json["default"] = value.Default;
  // Written even when false, whereas EnvVarDef drops the key in that case.
  json["required"] = value.Required;
  if (value.Secret) json["secret"] = true;
}

void to_json(Json& json, const PortSummary& value) {
  json = Json::object();
  json["name"] = value.Name;
  json["preferred"] = value.Preferred;
  if (!value.Description.empty()) json["description"] = value.Description;
}

void to_json(Json& json, const PreviewResult& value) {
  json = Json::object();
  json["file"] = value.File;
  // The order and the summaries keep their keys when empty, as []; variables and ports lose
  // theirs.
  json["execution_order"] = value.ExecutionOrder;
  json["step_summaries"] = value.StepSummaries;
  if (!value.EnvVars.empty()) json["env_vars"] = value.EnvVars;
  if (!value.Ports.empty()) json["ports"] = value.Ports;
}

}  // namespace morvek::tasks
