#pragma once

#include <chrono>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/base_names.hpp"
#include "model/task_file.hpp"
#include "support/duration.hpp"

namespace morvek::tasks {

using Timestamp = std::chrono::system_clock::time_point;

// What became of a step; a result is never Running.
enum class StepStatus { Running, Success, Failed, Skipped };

// What an event reports: a step's status, a line of its output, or a message.
enum class EventType { Status, Stdout, Stderr, Error, Warning, Notice, Debug };

// How a command runs: waited for, left running in the background (tracked), or in a
// terminal window.
enum class ExecMode { Foreground, Background, Terminal };

// The text of each value, as reports, JSON and task files write it; StepType::Unknown has
// none (empty).
std::string_view toText(StepStatus value);
std::string_view toText(EventType value);
std::string_view toText(ExecMode value);
std::string_view toText(StepType value);

// The value of StepStatus, EventType, ExecMode or StepType whose text is exactly `text`;
// none when no value has it.
template <typename Enum>
std::optional<Enum> fromText(std::string_view text);

// One report of a run, as a callback formatter hands it on.
struct StepEvent {
  EventType Type;
  std::string StepID;
  std::string StepName;
  std::optional<StepStatus> Status;  // status events only
  std::string Output;
  std::string Error;
  std::chrono::system_clock::time_point Timestamp{};
};

struct StepResult {
  std::string StepID;
  std::string StepName;
  StepStatus Status;
  int ExitCode = 0;
  std::string Error;
  std::chrono::nanoseconds Duration{0};
  bool NetworkError = false;
};

struct RunResult {
  // In execution order; absent (JSON null) when no step applied to the platform.
  std::optional<std::vector<StepResult>> Steps;
  bool Success = false;
  std::chrono::nanoseconds Duration{0};
};

struct StepSummary {
  std::string ID;
  std::string Name;
  StepType Type;
  StepMode Mode;
  std::vector<std::string> DependsOn;
  std::string Tool;
  std::vector<std::string> Platforms;
};

struct EnvVarSummary {
  std::string Name;
  std::string Description;
  std::string Default;
  bool Required = false;
  bool Secret = false;  // the value is hidden wherever a run reports it
};

struct PortSummary {
  std::string Name;
  int Preferred = 0;
  std::string Description;
};

struct PreviewResult {
  StepFile File;
  std::vector<std::string> ExecutionOrder;
  std::vector<StepSummary> StepSummaries;
  std::vector<EnvVarSummary> EnvVars;  // empty when the file declares none
  std::vector<PortSummary> Ports;      // empty when the file declares none
};

// RFC 3339 with the local offset ("Z" for UTC) and the fraction's trailing zeros removed.
std::string formatTimestamp(Timestamp time);

void to_json(nlohmann::ordered_json& json, const StepEvent& value);
void to_json(nlohmann::ordered_json& json, const StepResult& value);
void to_json(nlohmann::ordered_json& json, const RunResult& value);
void to_json(nlohmann::ordered_json& json, const StepSummary& value);
void to_json(nlohmann::ordered_json& json, const EnvVarSummary& value);
void to_json(nlohmann::ordered_json& json, const PortSummary& value);
void to_json(nlohmann::ordered_json& json, const PreviewResult& value);

}  // namespace morvek::tasks
