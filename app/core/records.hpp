#pragma once

#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "authclient/records.hpp"
#include "model/records.hpp"

namespace morvek::app {

// The application's own records that cross the bridge (lower camel case keys, in field
// order). The store's and the platform's records are declared beside their owners.

// Whether a project name's folder already exists under the development home.
struct CheckDirResult {
  bool Exists = false;       // "exists"
  std::string Path;          // "path"
  bool HasTaskFile = false;  // "hasTaskFile"
};

// What an installation will do: the variables it asks for and its steps in run order.
struct InstallPreview {
  std::string ProjectDir;                     // "projectDir"
  std::vector<tasks::EnvVarSummary> EnvVars;  // "envVars", null when there are none
  std::vector<tasks::StepSummary> Steps;      // "steps"
};

// How an installation or open-with run ended: the payload of "install:complete" and of
// "openwith:complete".
struct InstallCompleteEvent {
  bool Success = false;  // "success"
  std::string Error;     // "error", left out when empty: the run could not be carried out
  // "steps", in run order; null when the run could not be carried out (or no step applied).
  std::optional<std::vector<tasks::StepResult>> Steps;
  std::string Duration;  // "duration", as runDurationText writes it; "" without a run
  std::string LogFile;   // "logFile", left out when empty: the run's complete output
};

// The payload of "install:run-log" and "openwith:run-log": where the run's complete output
// is written, named once before the run's first step event.
struct RunLogEvent {
  std::string LogFile;  // "logFile"
};

// The payload of "install:server-ready" and "openwith:server-ready": a background step's
// development server accepts connections on its port.
struct ServerReadyEvent {
  std::string StepID;  // "step_id"
  int Port = 0;        // "port"
  std::string URL;     // "url": the address to open in a browser
};

// The address a development server on this machine's `port` is opened at.
std::string localServerURL(int port);

// A run's duration rounded to the millisecond (halves away from zero): "0s", "850ms",
// "2.5s", "1m3.042s", "1h0m5s".
std::string runDurationText(std::chrono::nanoseconds duration);

// One coding tool the user can open a project in.
struct CodeToolInfo {
  std::string Key;          // "key"
  std::string DisplayName;  // "displayName"
  std::string Description;  // "description"
};

// A project prepared for the Cowork hand-off.
struct CoworkInstallResult {
  std::string ProjectDir;  // "projectDir"
  std::string Prompt;      // "prompt"
  std::string Slug;        // "slug"
};

// A tracked background process, as the page lists it.
struct ProcessInfo {
  int64_t PID = 0;         // "pid"
  std::string StepName;    // "stepName"
  std::string ProjectDir;  // "projectDir"
  std::string Port;        // "port", left out when empty
  std::string StartedAt;   // "startedAt", local clock time HH:MM:SS
  std::string URL;         // "url", left out until the process's port has answered
};

// Whether the user is signed in, and as whom.
struct AuthStatus {
  bool IsAuthenticated = false;     // "isAuthenticated"
  std::optional<UserContext> User;  // "user", left out when there is none
};

void to_json(nlohmann::ordered_json& json, const CheckDirResult& value);
void to_json(nlohmann::ordered_json& json, const InstallPreview& value);
void to_json(nlohmann::ordered_json& json, const InstallCompleteEvent& value);
void to_json(nlohmann::ordered_json& json, const RunLogEvent& value);
void to_json(nlohmann::ordered_json& json, const ServerReadyEvent& value);
void to_json(nlohmann::ordered_json& json, const CodeToolInfo& value);
void to_json(nlohmann::ordered_json& json, const CoworkInstallResult& value);
void to_json(nlohmann::ordered_json& json, const ProcessInfo& value);
void to_json(nlohmann::ordered_json& json, const AuthStatus& value);

}  // namespace morvek::app
