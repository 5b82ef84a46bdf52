#include "core/records.hpp"

namespace morvek::app {

void to_json(nlohmann::ordered_json& json, const CheckDirResult& value) {
  json = {{"exists", value.Exists}, {"path", value.Path}, {"hasTaskFile", value.HasTaskFile}};
}

void to_json(nlohmann::ordered_json& json, const InstallPreview& value) {
  json = {{"projectDir", value.ProjectDir}, {"envVars", value.EnvVars}, {"steps", value.Steps}};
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
}

void to_json(nlohmann::ordered_json& json, const AuthStatus& value) {
  json = {{"isAuthenticated", value.IsAuthenticated}};
  if (value.User) json["user"] = *value.User;
}

}  // namespace morvek::app
