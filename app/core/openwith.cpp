#include "core/openwith.hpp"

#include <algorithm>
#include <utility>

#include "core/run_env.hpp"
#include "core/tool_tasks.hpp"
#include "steprunner/preview.hpp"
#include "support/build_platform.hpp"
#include "support/text.hpp"

namespace morvek::app {
namespace {

using tasks::fail;

// Whether a step runs on the platform the program was built for.
bool appliesHere(const tasks::StepSummary& step) {
  return step.Platforms.empty() ||
         std::ranges::find(step.Platforms, tasks::buildPlatform()) != step.Platforms.end();
}

}  // namespace

OpenWith::~OpenWith() {
  stopForClose();
}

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

  tasks::CancelToken token;
  {
    std::lock_guard guard(mu_);
    // A run started now would not be cancelled, and the closing window would wait for it.
    if (closing_) return fail("the program is closing");
    if (active_) return fail("a code tool action is already in progress");
    active_ = true;
    cancel_ = token;
  }
  // Until its thread has the run, a failure here ends it.
  const auto abandon = [this] {
    std::lock_guard guard(mu_);
    active_ = false;
    cancel_.reset();
  };
  try {
    // Outside the lock: this may ask the platform for an API token.
    TaskRun taskRun{.yamlContent = std::move(yamlContent),
                    .workDir = projectDir,
                    .env = getBuiltInEnvVars(shared_, account_)};
    taskRun.env["MORVEK_PROJECT_DIR_ENCODED"] = tasks::pathSegmentEscape(projectDir);
    auto started =
        runThread_.start([this, token, taskRun = std::move(taskRun)] { run(token, taskRun); });
    if (!started) {
      abandon();
      return fail(started.error());
    }
  } catch (...) {
    abandon();
    throw;
  }

  // A tool's file may hold a variant of a step for another platform; the page lists only
  // the steps that run here, as none of the others reports anything.
  std::vector<tasks::StepSummary> steps;
  std::ranges::copy_if(preview.StepSummaries, std::back_inserter(steps), appliesHere);
  return steps;
}

Result<void> OpenWith::CancelCodeTool() {
  std::lock_guard guard(mu_);
  if (!active_ || !cancel_) return fail("no code tool action is currently running");
  cancel_->cancel();
  return {};
}

void OpenWith::beginClose() {
  std::lock_guard guard(mu_);
  closing_ = true;
  if (cancel_) cancel_->cancel();
}

void OpenWith::finishClose() {
  runThread_.close();
}

void OpenWith::stopForClose() {
  beginClose();
  finishClose();
}

void OpenWith::run(const tasks::CancelToken& token, const TaskRun& taskRun) {
  runAndReport(shared_, token, taskRun, {.area = "openwith", .what = "code tool action"});
  std::lock_guard guard(mu_);
  active_ = false;
  cancel_.reset();
}

}  // namespace morvek::app
