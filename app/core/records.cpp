/*
 * Turns the application's records into ordered JSON for the bridge, and writes the address and
 * duration texts meant for some of them. The JSON library finds each to_json by argument-dependent
 * lookup, so a record also converts when it sits inside a list. Keys come out in the order they
 * are assigned here, so moving an assignment changes the output.
 */
#include "core/records.hpp"

#include "support/duration.hpp"

namespace morvek::app {

void to_json(nlohmann::ordered_json& json, const CheckDirResult& value) {
  json = {{"exists", value.Exists}, {"path", value.Path}, {"hasTaskFile", value.HasTaskFile}};
}

void to_json(nlohmann::ordered_json& json, const InstallPreview& value) {
  json = {{"projectDir", value.ProjectDir}};
  // Both branches are spelled out as JSON values so that the conditional has one type; a bare
  // vector and nullptr have none in common.
  json["envVars"] = value.EnvVars.empty() ? nlohmann::ordered_json(nullptr)
                                          : nlohmann::ordered_json(value.EnvVars);
  json["steps"] = value.Steps;
}

void to_json(nlohmann::ordered_json& json, const InstallCompleteEvent& value) {
  json = {{"success", value.Success}};
  if (!value.Error.empty()) json["error"] = value.Error;
  // Only an absent list gives null: one that is present but empty gives [].
  json["steps"] = value.Steps ? nlohmann::ordered_json(*value.Steps) : nullptr;
  json["duration"] = value.Duration;
  if (!value.LogFile.empty()) json["logFile"] = value.LogFile;
}

void to_json(nlohmann::ordered_json& json, const RunLogEvent& value) {
  // The doubled braces make the single pair an object; with one pair of braces it would become an
  // array of two strings.
  json = {{"logFile", value.LogFile}};
}

void to_json(nlohmann::ordered_json& json, const ServerReadyEvent& value) {
  json = {{"step_id", value.StepID}, {"port", value.Port}, {"url", value.URL}};
}

std::string localServerURL(int port) {
  return "http://localhost:" + std::to_string(port) + "/";
}

std::string runDurationText(std::chrono::nanoseconds duration) {
  constexpr int64_t kNanosPerMilli = 1'000'000;
  const int64_t nanos = duration.count();
  // Half a millisecond with the duration's own sign: 500'000 ns becomes 1'000'000 / 1'000'000 = 1,
  // and -1'500'000 ns becomes -2'000'000 / 1'000'000 = -2.
  const int64_t half = nanos < 0 ? -kNanosPerMilli / 2 : kNanosPerMilli / 2;
  const int64_t millis = (nanos + half) / kNanosPerMilli;  // division truncates toward zero
  return base::formatDuration(std::chrono::milliseconds(millis));
}

void to_json(nlohmann::ordered_json& json, const CodeToolInfo& value) {
  json = {
      {"key", value.Key}, {"displayName", value.DisplayName}, {"description", value.Description}};
}

void to_json(nlohmann::ordered_json& json, const CoworkInstallResult& value) {
  json = {{"projectDir", value.ProjectDir}, {"prompt", value.Prompt}, {"slug", value.Slug}};
}

void to_json(nlohmann::ordered_json& json, const ProcessInfo& value) {
  json = {{"pid", value.PID}, {"stepName", value.StepName}, {"projectDir", value.ProjectDir}};
  if (!value.Port.empty()) json["port"] = value.Port;
  json["startedAt"] = value.StartedAt;
  if (!value.URL.empty()) json["url"] = value.URL;
}

void to_json(nlohmann::ordered_json& json, const AuthStatus& value) {
  json = {{"isAuthenticated", value.IsAuthenticated}};
  if (value.User) json["user"] = *value.User;
}

}  // namespace morvek::app
