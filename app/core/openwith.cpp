#include "core/openwith.hpp"

#include <algorithm>
#include <utility>

#include "core/run_env.hpp"
#include "core/task_run.hpp"
#include "core/tool_tasks.hpp"
#include "steprunner/preview.hpp"
#include "support/build_platform.hpp"
#include "support/text.hpp"

namespace morvek::app {
namespace {

using base::fail;

// Whether a step runs on the platform the program was built for.
bool appliesHere(const tasks::StepSummary& step) {
  return step.Platforms.empty() ||
         std::ranges::find(step.Platforms, base::buildPlatform()) != step.Platforms.end();
}

}  // namespace

void OpenWith::registerOperations(OperationTable& table) {
  table.add(*this, {
                       bind<&OpenWith::GetCodeTools>("GetCodeTools"),
                       bind<&OpenWith::RunCodeTool>("RunCodeTool"),
                       bind<&OpenWith::CancelCodeTool>("CancelCodeTool"),
                   });
}

std::vector<CodeToolInfo> OpenWith::GetCodeTools() {
  return {
      {"cursor", "Cursor", "Open project in Cursor IDE"},
      {"vscode", "VS Code", "Open project in Visual Studio Code"},
      {"opencode", "OpenCode", "Open project in OpenCode (terminal AI agent)"},
      {"claude-code", "Claude Code", "Open project in Claude Code (terminal AI agent)"},
      {"claude-code-all", "Claude Code (All Permissions)",
       "Open project in Claude Code with all permissions enabled"},
      {"claude-cowork", "Claude Cowork", "Open project in Claude Cowork (Claude Desktop)"},
      {"claude-desktop", "Claude Desktop", "Launch Claude Desktop"},
  };
}

Result<std::vector<tasks::StepSummary>> OpenWith::RunCodeTool(const std::string& toolKey,
                                                              const std::string& projectDir) {
  std::string yamlContent = MORVEK_TRY(getToolYAML(toolKey));
  tasks::PreviewResult preview =
      MORVEK_TRY(tasks::steprunner::PreviewString(yamlContent), "failed to parse tool task");

  MORVEK_TRY(runThread_.start(
      "a code tool action is already in progress", [&]() -> Result<RunThread::Task> {
        // This may ask the platform for an API token.
        TaskRun run{.yamlContent = std::move(yamlContent),
                    .workDir = projectDir,
                    .env = getBuiltInEnvVars(shared_, account_)};
        run.env["MORVEK_PROJECT_DIR_ENCODED"] = base::pathSegmentEscape(projectDir);
        return [this, run = std::move(run)](const base::CancelToken& token) {
          return runAndReport(shared_, token, run, kOpenWithReporting);
        };
      }));

  // A tool's file may hold a variant of a step for another platform; the page lists only
  // the steps that run here, as none of the others reports anything.
  std::vector<tasks::StepSummary> steps;
  std::ranges::copy_if(preview.StepSummaries, std::back_inserter(steps), appliesHere);
  return steps;
}

Result<void> OpenWith::CancelCodeTool() {
  return runThread_.cancel("no code tool action is currently running");
}

}  // namespace morvek::app
