// Tool check steps: make sure a tool is there, install it when it is not (primary command,
// then the fallback), make its directory reachable, and verify.
#include <fmt/format.h>

#include "model/base_names.hpp"
#include "runner/formatter_writer.hpp"
#include "runner/runner.hpp"
#include "support/quote.hpp"
#include "support/text.hpp"
#include "toolcheck/binpath.hpp"

namespace morvek::tasks {
namespace {

// An empty map counts the same as a missing one, so a tool with an empty install section is
// treated as having no install command.
bool hasEntries(const std::optional<PlatformMap>& map) {
  return map && !map->empty();
}

}  // namespace

// The availability check decides the outcome, not the installer: a tool found at the start skips
// everything else, and one that is still not found after a successful install fails the step.
StepResult Runner::executeToolCheck(const CancelToken& token, const Step& step,
                                    const StepFile& file) {
  const std::string& name = step.Tool;
  if (!file.Tools || !file.Tools->contains(name)) {
    return failStep(fmt::format("tool {} not defined in tools map", quote(name)),
                    "Tool Not Defined");
  }
  const ToolDef& tool = file.Tools->at(name);

  // The common command wins; the entry for this platform is looked up only when it is empty. With
  // neither, the checker is called with an empty command and the tool's name.
  std::string checkCommand = tool.Check.Common;
  if (checkCommand.empty() && tool.Check.PerPlatform) {
    if (auto entry = tool.Check.PerPlatform->find(platform->OS());
        entry != tool.Check.PerPlatform->end()) {
      checkCommand = entry->second;
    }
  }

  formatter->Debug(fmt::format("Checking if '{}' is available...", name));
  const CheckResult found = checker->IsAvailable(token, name, checkCommand);
  if (found.Available) {
    std::string message = name + " is installed";
    if (!found.Path.empty()) message += " at " + found.Path;
    if (const std::string_view output = trimSpace(found.Output); !output.empty()) {
      formatter->Stdout(step.ID, output);
    }
    formatter->Notice("Tool Check", message);
    return StepResult{.Status = StepStatus::Success, .ExitCode = 0};
  }

  formatter->Warning("Tool Missing", name + " not found, attempting install...");
  if (!hasEntries(tool.Install) && !hasEntries(tool.InstallFallback)) {
    return failStep(fmt::format("tool {} not found and no install commands defined", quote(name)),
                    "Tool Not Found");
  }

  // The same two writers serve the primary install and the fallback, so the output of both
  // attempts is reported under this step.
  auto out = std::make_shared<formatterWriter>(formatter, step.ID, false, secrets);
  auto err = std::make_shared<formatterWriter>(formatter, step.ID, true, secrets);
  bool installed = false;
  if (hasEntries(tool.Install)) {
    auto primary = checker->Install(token, name, out, err, tool);
    if (primary) {
      installed = true;
    } else if (!hasEntries(tool.InstallFallback)) {
      // Without a fallback the primary's error is final and goes into the result. With one, the
      // user gets only a warning and the next block decides.
      return failStep(
          fmt::format("failed to install {}: {}", quote(name), primary.error().message()),
          "Install Failed");
    } else {
      formatter->Warning(
          "Install Failed",
          fmt::format("primary install of {} failed, trying fallback...", quote(name)));
    }
  }
  // Reached without an install when the primary failed or when none is defined. A fallback exists
  // in both cases, because the returns above have dealt with the others.
  if (!installed && hasEntries(tool.InstallFallback)) {
    if (auto fallback = checker->InstallFallback(token, name, out, err, tool); !fallback) {
      return failStep(
          fmt::format("fallback install of {} failed: {}", quote(name), fallback.error().message()),
          "Fallback Install Failed");
    }
  }

  // Trouble with the directory does not fail the step; it is only logged, since the tool may be
  // reachable anyway and the check below settles it.
  if (!tool.BinPath.empty()) {
    auto expanded = ExpandBinPath(tool.BinPath);
    if (!expanded) {
      formatter->Debug(
          fmt::format("bin_path expand: {} (continuing anyway)", expanded.error().message()));
    } else {
      if (auto prepended = PrependBinPath(*expanded); !prepended) {
        formatter->Debug(
            fmt::format("bin_path prepend: {} (continuing anyway)", prepended.error().message()));
      }
      // Tried even when prepending failed, as neither of the two steps depends on the other.
      if (auto persisted = PersistBinPath(*expanded); !persisted) {
        formatter->Debug(
            fmt::format("bin_path persist: {} (continuing anyway)", persisted.error().message()));
      }
      formatter->Debug("Added " + tool.BinPath + " to PATH");
    }
  }

  // Has to follow the PATH changes, or a tool installed into a directory that was not on PATH
  // could be missed. It uses the same command as the first check, so both ask the same question.
  if (!checker->IsAvailable(token, name, checkCommand).Available) {
    return failStep(fmt::format("tool {} still not available after install", quote(name)),
                    "Install Verification Failed");
  }
  formatter->Notice("Tool Installed", name + " successfully installed");
  return StepResult{.Status = StepStatus::Success, .ExitCode = 0};
}

}  // namespace morvek::tasks
