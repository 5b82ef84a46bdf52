#include <fmt/format.h>

#include <set>
#include <string>

#include "parser/yaml_parser.hpp"
#include "support/quote.hpp"
#include "support/text.hpp"

namespace morvek::tasks {
namespace {

// Wraps a sentinel with context after its text.
template <typename... Args>
std::unexpected<Error> reject(const Error& sentinel, fmt::format_string<Args...> context,
                              Args&&... args) {
  return fail(Error::wrap(sentinel,
                          sentinel.message() + fmt::format(context, std::forward<Args>(args)...)));
}

Result<void> validateStep(const Step& step, size_t index, const StepFile& file) {
  const std::string id = quote(step.ID);
  if (step.ID.empty()) return reject(ErrMissingID, " (step index {})", index);
  if (step.Name.empty()) return reject(ErrMissingName, " (step {})", id);
  if (step.TypeText().empty()) return reject(ErrMissingType, " (step {})", id);
  for (const std::string& platform : step.Platforms) {
    if (!isValidPlatform(platform)) {
      return reject(ErrInvalidPlatform, ": {} in step {}", quote(platform), id);
    }
  }
  if (step.Run.PerPlatform) {
    for (const auto& [platform, command] : *step.Run.PerPlatform) {
      if (!isValidPlatform(platform)) {
        return reject(ErrInvalidPlatform, ": run map key {} in step {}", quote(platform), id);
      }
    }
  }
  if (!step.Mode.empty()) {
    if (!isValidStepMode(step.Mode)) {
      return reject(ErrInvalidMode, ": got {} (step {})", quote(step.Mode), id);
    }
    if (step.Type != StepType::Command) {
      return reject(ErrModeNotCommand, " (step {} has type {})", id, quote(step.TypeText()));
    }
  }
  switch (step.Type) {
    case StepType::Command:
      if (step.Run.IsEmpty()) return reject(ErrMissingRun, " (step {})", id);
      break;
    case StepType::ToolCheck:
      if (step.Tool.empty()) return reject(ErrMissingTool, " (step {})", id);
      if (!file.Tools) {
        return reject(ErrUndefinedTool, ": step {} references tool {} but no tools are defined", id,
                      quote(step.Tool));
      }
      if (!file.Tools->contains(step.Tool)) {
        return reject(ErrUndefinedTool, ": step {} references undefined tool {}", id,
                      quote(step.Tool));
      }
      break;
    case StepType::WriteEnv:
      break;
    case StepType::Unknown:
      return reject(ErrInvalidStepType, ": got {} (step {})", quote(step.TypeText()), id);
  }
  return {};
}

}  // namespace

bool isValidVariableName(std::string_view name) {
  if (name.empty()) return false;
  if (!isAsciiLetter(name.front()) && name.front() != '_') return false;
  for (char c : name) {
    if (!isAsciiAlphanumeric(c) && c != '_') return false;
  }
  return true;
}

Result<void> validateTaskFile(const StepFile& file) {
  if (file.Version != "1") return reject(ErrUnsupportedVersion, ": got {}", quote(file.Version));
  if (file.Steps.empty()) return fail(ErrNoSteps);

  if (file.Env) {
    for (const auto& [name, def] : *file.Env) {
      if (!isValidVariableName(name)) return reject(ErrInvalidEnvVarName, ": {}", quote(name));
    }
  }
  if (file.Ports) {
    for (const auto& [name, port] : *file.Ports) {
      if (!isValidVariableName(name)) return reject(ErrInvalidPortName, ": {}", quote(name));
      if (port.Preferred < 1024 || port.Preferred > 65535) {
        return reject(ErrInvalidPortPreferred, ": port {} has preferred {}", quote(name),
                      port.Preferred);
      }
      if (file.Env && file.Env->contains(name)) {
        return reject(ErrPortEnvCollision, ": {} is declared in both ports and env", quote(name));
      }
    }
  }

  std::set<std::string, std::less<>> seenIDs;
  for (size_t index = 0; index < file.Steps.size(); ++index) {
    const Step& step = file.Steps[index];
    if (auto valid = validateStep(step, index, file); !valid) return valid;
    if (!seenIDs.insert(step.ID).second) return reject(ErrDuplicateID, ": {}", quote(step.ID));
  }

  for (const Step& step : file.Steps) {
    for (const std::string& dependency : step.DependsOn) {
      if (!seenIDs.contains(dependency)) {
        return reject(ErrUndefinedDependency, ": step {} depends on {}", quote(step.ID),
                      quote(dependency));
      }
    }
  }
  return {};
}

}  // namespace morvek::tasks
