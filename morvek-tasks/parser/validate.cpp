/*
 * Checks a decoded StepFile rule by rule and returns the first one broken, with the path of the
 * entry concerned. The checks go from the version to the presence of steps, env names, ports and
 * each step in turn; dependencies come last, once the ids of all steps are known. This order
 * decides which error a file with several mistakes gets.
 */
#include "parser/validate.hpp"

#include <fmt/format.h>

#include <set>
#include <string>

#include "model/base_names.hpp"
#include "parser/yaml_parser.hpp"
#include "support/quote.hpp"
#include "support/text.hpp"

namespace morvek::tasks {
namespace {

using Failure = std::optional<ValidationFailure>;

// Wraps a sentinel with context after its text, about the entry at `subject`.
template <typename... Args>
ValidationFailure reject(NodePath subject, const Error& sentinel,
                         fmt::format_string<Args...> context, Args&&... args) {
  // The sentinel is wrapped, not just quoted, so that callers can still test for it with is()
  // after context is added to the text.
  return {
      Error::wrap(sentinel, sentinel.message() + fmt::format(context, std::forward<Args>(args)...)),
      std::move(subject)};
}

Failure validateStep(const Step& step, size_t index, const StepFile& file) {
  const std::string id = quote(step.ID);
  // The path of one of this step's fields, or of an item or entry inside one.
  const auto field = [&](std::string name, std::string inner = {}) {
    NodePath path{"steps", std::to_string(index), std::move(name)};
    // An empty `inner` means the field itself: field("mode") on the second step is {"steps", "1",
    // "mode"}, while field("platforms", "1") adds the item's index.
    if (!inner.empty()) path.push_back(std::move(inner));
    return path;
  };
  // The id is checked first because the messages of the later checks name the step by it.
  if (step.ID.empty()) return reject(field("id"), ErrMissingID, " (step index {})", index);
  if (step.Name.empty()) return reject(field("name"), ErrMissingName, " (step {})", id);
  if (step.TypeText().empty()) return reject(field("type"), ErrMissingType, " (step {})", id);
  for (size_t item = 0; item < step.Platforms.size(); ++item) {
    const std::string& platform = step.Platforms[item];
    if (!isValidPlatform(platform)) {
      return reject(field("platforms", std::to_string(item)), ErrInvalidPlatform, ": {} in step {}",
                    quote(platform), id);
    }
  }
  if (step.Run.PerPlatform) {
    for (const auto& [platform, command] : *step.Run.PerPlatform) {
      if (!isValidPlatform(platform)) {
        return reject(field("run", platform), ErrInvalidPlatform, ": run map key {} in step {}",
                      quote(platform), id);
      }
    }
  }
  // An empty mode counts as not given. The value is checked before the step's type, so `daemon` on
  // a write_env step is reported as an invalid mode, not as a mode out of place.
  if (!step.Mode.empty()) {
    if (!isValidStepMode(step.Mode)) {
      return reject(field("mode"), ErrInvalidMode, ": got {} (step {})", quote(step.Mode), id);
    }
    if (step.Type != StepType::Command) {
      return reject(field("mode"), ErrModeNotCommand, " (step {} has type {})", id,
                    quote(step.TypeText()));
    }
  }
  switch (step.Type) {
    case StepType::Command:
      if (step.Run.IsEmpty()) return reject(field("run"), ErrMissingRun, " (step {})", id);
      break;
    case StepType::ToolCheck:
      if (step.Tool.empty()) return reject(field("tool"), ErrMissingTool, " (step {})", id);
      // A file without tools and one with `tools: {}` give the same sentinel but different text.
      // This test must precede the lookup, which dereferences Tools.
      if (!file.Tools) {
        return reject(field("tool"), ErrUndefinedTool,
                      ": step {} references tool {} but no tools are defined", id,
                      quote(step.Tool));
      }
      if (!file.Tools->contains(step.Tool)) {
        return reject(field("tool"), ErrUndefinedTool, ": step {} references undefined tool {}", id,
                      quote(step.Tool));
      }
      break;
    case StepType::WriteEnv:
      break;
    case StepType::Unknown:
      return reject(field("type"), ErrInvalidStepType, ": got {} (step {})", quote(step.TypeText()),
                    id);
  }
  return std::nullopt;
}

Failure validatePorts(const StepFile& file) {
  if (!file.Ports) return std::nullopt;
  for (const auto& [name, port] : *file.Ports) {
    if (!isValidVariableName(name)) {
      return reject({"ports", name}, ErrInvalidPortName, ": {}", quote(name));
    }
    // 1024 and 65535 are both accepted. A port without `preferred` fails here too, and the
    // position of the port then stands for the missing entry.
    if (port.Preferred < 1024 || port.Preferred > 65535) {
      return reject({"ports", name, "preferred"}, ErrInvalidPortPreferred,
                    ": port {} has preferred {}", quote(name), port.Preferred);
    }
    if (file.Env && file.Env->contains(name)) {
      return reject({"ports", name}, ErrPortEnvCollision, ": {} is declared in both ports and env",
                    quote(name));
    }
  }
  return std::nullopt;
}

}  // namespace

// Accepts ASCII letters, digits and underscores, but no digit in front: `1PORT` fails on its first
// character, while `MY-PORT` passes that test and fails at the hyphen.
bool isValidVariableName(std::string_view name) {
  if (name.empty()) return false;
  if (!isAsciiLetter(name.front()) && name.front() != '_') return false;
  for (char c : name) {
    if (!isAsciiAlphanumeric(c) && c != '_') return false;
  }
  return true;
}

std::optional<ValidationFailure> findValidationFailure(const StepFile& file) {
  // The version is compared as text, so `1.0` is refused although it is the same number.
  if (file.Version != "1") {
    return reject({"version"}, ErrUnsupportedVersion, ": got {}", quote(file.Version));
  }
  if (file.Steps.empty()) return ValidationFailure{ErrNoSteps, {"steps"}};

  if (file.Env) {
    for (const auto& [name, def] : *file.Env) {
      if (!isValidVariableName(name)) {
        return reject({"env", name}, ErrInvalidEnvVarName, ": {}", quote(name));
      }
    }
  }
  if (auto failure = validatePorts(file)) return failure;

  std::set<std::string, std::less<>> seenIDs;
  for (size_t index = 0; index < file.Steps.size(); ++index) {
    const Step& step = file.Steps[index];
    if (auto failure = validateStep(step, index, file)) return failure;
    // The insertion fails for an id already seen, so the error is about the later of the two
    // steps.
    if (!seenIDs.insert(step.ID).second) {
      return reject({"steps", std::to_string(index), "id"}, ErrDuplicateID, ": {}", quote(step.ID));
    }
  }

  // Dependencies need a second pass, because a step may name one further down whose id the first
  // pass had not yet collected.
  for (size_t index = 0; index < file.Steps.size(); ++index) {
    const Step& step = file.Steps[index];
    for (size_t item = 0; item < step.DependsOn.size(); ++item) {
      const std::string& dependency = step.DependsOn[item];
      if (!seenIDs.contains(dependency)) {
        return reject({"steps", std::to_string(index), "depends_on", std::to_string(item)},
                      ErrUndefinedDependency, ": step {} depends on {}", quote(step.ID),
                      quote(dependency));
      }
    }
  }
  return std::nullopt;
}

Result<void> validateTaskFile(const StepFile& file) {
  if (auto failure = findValidationFailure(file)) return fail(std::move(failure->error));
  return {};
}

}  // namespace morvek::tasks
