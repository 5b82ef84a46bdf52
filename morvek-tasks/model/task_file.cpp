/*
 * Checks platform and mode names, works out the retry delay and writes the parts of a task file as
 * JSON. StepFile's to_json starts the conversion and reaches the others through its maps and step
 * list. Two styles meet here: StepFile and ToolDef write each field under its capitalized name,
 * while the rest use lower-case keys and leave out most empty fields.
 */
#include "model/task_file.hpp"

#include <chrono>
#include <nlohmann/json.hpp>

#include "model/records.hpp"

namespace morvek::tasks {

using Json = nlohmann::ordered_json;

bool isValidPlatform(std::string_view name) {
  return name == PlatformDarwin || name == PlatformLinux || name == PlatformWindows;
}

bool isValidStepMode(std::string_view mode) {
  return mode == StepModeDefault || mode == StepModeForeground || mode == StepModeBackground ||
         mode == StepModeTerminal;
}

// Only missing or unreadable text gives the default. A parsed value is returned unchanged, so zero
// and negative delays reach the caller.
Duration RetryPolicy::GetDelay() const {
  constexpr Duration kDefaultDelay = std::chrono::seconds(3);
  if (DelayStr.empty()) return kDefaultDelay;
  auto parsed = parseDuration(DelayStr);
  if (!parsed) return kDefaultDelay;
  return *parsed;
}

Duration GetDelay(const std::optional<RetryPolicy>& policy) {
  // A missing policy goes through a default one, so the three seconds are stated in one place.
  return policy ? policy->GetDelay() : RetryPolicy{}.GetDelay();
}

std::string_view Step::TypeText() const {
  // For an unknown type the view points into this step, so it must not outlive the step or a
  // change to UnknownType.
  return Type == StepType::Unknown ? std::string_view(UnknownType) : toText(Type);
}

namespace {

// A mapping written with field-name keys: an absent mapping is null.
template <typename Map>
Json optionalMap(const std::optional<Map>& map) {
  // Absent gives null, while a present but empty map gives {}.
  if (!map) return nullptr;
  Json json = Json::object();
  for (const auto& [key, value] : *map) json[key] = value;
  return json;
}

}  // namespace

void to_json(Json& json, const EnvVarDef& value) {
  json = Json::object();
  if (!value.Description.empty()) json["description"] = value.Description;
  if (!value.Default.empty()) json["default"] = value.Default;
  if (value.Required) json["required"] = true;
  if (value.Secret) json["secret"] = true;
}

void to_json(Json& json, const PortDef& value) {
  json = Json::object();
  // Written even when 0, unlike the range, where 0 means there is nothing to report.
  json["preferred"] = value.Preferred;
  if (!value.Description.empty()) json["description"] = value.Description;
  if (value.Range != 0) json["range"] = value.Range;
}

void to_json(Json& json, const ToolDef& value) {
  json = Json::object();
  // A check with neither common text nor entries becomes null, so the key remains.
  json["Check"] = value.Check;
  json["Install"] = optionalMap(value.Install);
  json["InstallFallback"] = optionalMap(value.InstallFallback);
  json["BinPath"] = value.BinPath;
  json["Privileged"] = value.Privileged;
}

void to_json(Json& json, const RetryPolicy& value) {
  json = Json::object();
  if (value.MaxAttempts != 0) json["max_attempts"] = value.MaxAttempts;
  if (!value.DelayStr.empty()) json["delay"] = value.DelayStr;
  if (!value.OnOutput.empty()) json["on_output"] = value.OnOutput;
}

void to_json(Json& json, const Step& value) {
  json = Json::object();
  json["id"] = value.ID;
  json["name"] = value.Name;
  json["type"] = value.TypeText();
  if (!value.Tool.empty()) json["tool"] = value.Tool;
  // Not guarded like its neighbours: a step without a command shows `run` as null.
  json["run"] = value.Run;
  if (!value.Mode.empty()) json["mode"] = value.Mode;
  if (!value.Platforms.empty()) json["platforms"] = value.Platforms;
  // Env is a plain map, wrapped only to share the helper; the guard means an empty one leaves no
  // key.
  if (!value.Env.empty()) json["env"] = optionalMap(std::optional(value.Env));
  if (!value.WorkingDir.empty()) json["working_dir"] = value.WorkingDir;
  if (!value.DependsOn.empty()) json["depends_on"] = value.DependsOn;
  if (value.ContinueOnError) json["continue_on_error"] = true;
  if (!value.EnvFile.empty()) json["env_file"] = value.EnvFile;
  // Depends on presence alone, so a policy with no settings still appears, as {}.
  if (value.Retry) json["retry"] = *value.Retry;
}

void to_json(Json& json, const StepFile& value) {
  json = Json::object();
  json["Version"] = value.Version;
  json["Env"] = optionalMap(value.Env);
  json["Ports"] = optionalMap(value.Ports);
  json["Tools"] = optionalMap(value.Tools);
  // Steps is a plain list that cannot be absent, so emptiness stands in for it and gives null like
  // the absent maps above.
  json["Steps"] = value.Steps.empty() ? Json(nullptr) : Json(value.Steps);
}

}  // namespace morvek::tasks
