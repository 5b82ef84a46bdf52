#pragma once

#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/base_names.hpp"
#include "model/platform_string.hpp"
#include "support/duration.hpp"

namespace morvek::tasks {

// A step's type. A file may name a type that does not exist, or none: the step then has
// the type Unknown, and validation rejects it.
enum class StepType { Unknown, Command, ToolCheck, WriteEnv };

// The mode is a text value: a parsed file may hold any text, which validation then checks
// against these.
using StepMode = std::string;

inline constexpr std::string_view StepModeDefault = "";
inline constexpr std::string_view StepModeForeground = "foreground";
inline constexpr std::string_view StepModeBackground = "background";
inline constexpr std::string_view StepModeTerminal = "terminal";

inline constexpr std::string_view PlatformDarwin = "darwin";
inline constexpr std::string_view PlatformLinux = "linux";
inline constexpr std::string_view PlatformWindows = "windows";

bool isValidPlatform(std::string_view name);
bool isValidStepMode(std::string_view mode);

using PlatformMap = std::map<std::string, std::string>;

struct EnvVarDef {
  std::string Description;
  std::string Default;  // empty counts as no default
  bool Required = false;
  // The value is hidden in everything a run reports (output, messages, results).
  bool Secret = false;
  friend bool operator==(const EnvVarDef&, const EnvVarDef&) = default;
};

struct PortDef {
  int Preferred = 0;
  std::string Description;
  int Range = 0;  // 0 or less means 100
  friend bool operator==(const PortDef&, const PortDef&) = default;
};

struct ToolDef {
  PlatformString Check;
  std::optional<PlatformMap> Install;
  std::optional<PlatformMap> InstallFallback;
  std::string BinPath;
  bool Privileged = false;
  friend bool operator==(const ToolDef&, const ToolDef&) = default;
};

struct RetryPolicy {
  int MaxAttempts = 0;
  std::string DelayStr;
  std::string OnOutput;

  // The wait before each further attempt: 3 seconds for an empty or invalid delay text,
  // else the parsed duration (zero or negative: no wait).
  Duration GetDelay() const;
  friend bool operator==(const RetryPolicy&, const RetryPolicy&) = default;
};

// The wait between attempts for a step whose policy may be absent.
Duration GetDelay(const std::optional<RetryPolicy>& policy);

struct Step {
  std::string ID;
  std::string Name;
  StepType Type = StepType::Unknown;
  // With the type Unknown: the text the file gave as the type (empty when it gave none),
  // kept for the messages that quote it.
  std::string UnknownType;
  std::string Tool;
  PlatformString Run;
  StepMode Mode;
  std::vector<std::string> Platforms;
  std::map<std::string, std::string> Env;
  std::string WorkingDir;
  std::vector<std::string> DependsOn;
  bool ContinueOnError = false;
  std::string EnvFile;
  std::optional<RetryPolicy> Retry;

  // The type as the file wrote it.
  std::string_view TypeText() const;
  friend bool operator==(const Step&, const Step&) = default;
};

struct StepFile {
  std::string Version;
  std::optional<std::map<std::string, EnvVarDef>> Env;
  std::optional<std::map<std::string, PortDef>> Ports;
  std::optional<std::map<std::string, ToolDef>> Tools;
  std::vector<Step> Steps;
  friend bool operator==(const StepFile&, const StepFile&) = default;
};

void to_json(nlohmann::ordered_json& json, const EnvVarDef& value);
void to_json(nlohmann::ordered_json& json, const PortDef& value);
void to_json(nlohmann::ordered_json& json, const ToolDef& value);
void to_json(nlohmann::ordered_json& json, const RetryPolicy& value);
void to_json(nlohmann::ordered_json& json, const Step& value);
void to_json(nlohmann::ordered_json& json, const StepFile& value);

}  // namespace morvek::tasks
