/*
 * Takes a step file through one run: variables, masking, ports, plan, then the steps one after
 * another. Run fills the members that the steps rely on before the first of them starts, so its
 * order matters. Each step that is not skipped goes through executeStep, which handles
 * cancellation, masking of the error, timing and the start and end reports, and executeByType,
 * which picks the handler. Trouble in the preparation ends Run with an error, while a failing step
 * only shows in the result and, unless it may continue on error, blocks its dependents.
 */
#include "runner/runner.hpp"

#include <fmt/format.h>

#include <set>
#include <unordered_map>
#include <vector>

#include "model/base_names.hpp"
#include "output/masking.hpp"
#include "portalloc/portalloc.hpp"
#include "runner/dag.hpp"
#include "support/text.hpp"
#include "xcodewatch/xcodewatch.hpp"

namespace morvek::tasks {

using Clock = std::chrono::steady_clock;

namespace {

// The values the run hides in everything it reports.
std::vector<std::string> secretValues(const StepFile& file, const EnvMap& env) {
  std::vector<std::string> values;
  const auto add = [&](std::string_view name) {
    // A name without a value in the environment adds nothing, so a secret that is declared but
    // unset is no error here.
    if (auto found = env.find(std::string(name)); found != env.end()) {
      values.push_back(found->second);
    }
  };
  add(kAPITokenVariable);
  if (file.Env) {
    for (const auto& [name, def] : *file.Env) {
      if (def.Secret) add(name);
    }
  }
  return values;
}

}  // namespace

// Members are initialized in the order the class declares them: `output` copies the formatter
// before `formatter` moves from it. Declared the other way round, `output` would end up null.
Runner::Runner(std::shared_ptr<Executor> exec, std::shared_ptr<Formatter> formatter,
               std::string workDir, EnvMap env, bool killTracked,
               std::vector<netcheck::Endpoint> probeEndpoints)
    : exec(exec),
      output(formatter),
      formatter(std::move(formatter)),
      platform(std::make_shared<RuntimePlatform>()),
      workDir(std::move(workDir)),
      env(std::move(env)),
      killTracked(killTracked),
      probeEndpoints(std::move(probeEndpoints)) {
  // In this body `exec` is the parameter, not the member, which is why the initializer copies it;
  // after a move, a null pointer would be passed on here.
  checker = NewChecker(platform, exec);
}

void Runner::setPlatform(std::shared_ptr<Platform> newPlatform) {
  platform = std::move(newPlatform);
  // The checker was built with the former platform, so it is rebuilt to agree with the one that
  // Run filters steps by.
  checker = NewChecker(platform, exec);
}

std::string Runner::resolveDir(const std::string& dir) const {
  if (dir.empty()) return workDir;
  if (dir.front() == '/') return dir;
  // Joining to an empty run directory would put a slash in front and turn "a/b" into the absolute
  // "/a/b".
  if (workDir.empty()) return cleanPath(dir);
  return cleanPath(workDir + "/" + dir);
}

Result<RunResult> Runner::Run(const CancelToken& token, const StepFile& file) {
  const auto start = Clock::now();

  if (killTracked) {
    // An executor that does not implement TrackedProcessKiller gives null here and the request is
    // passed over.
    if (auto* killer = dynamic_cast<TrackedProcessKiller*>(exec.get())) killer->KillTracked();
  }
  if (file.Env && !file.Env->empty()) {
    auto resolved = ResolveEnv(*file.Env, env);
    if (!resolved) return fail(resolved.error());
    // The resolved map replaces the member, so a later Run on the same object starts from it.
    env = std::move(*resolved);
  }
  // Comes after the variables are resolved, so that the masker gets their final values. The next
  // line wraps `output`, not `formatter`, so a second run does not stack one masking on another.
  secrets = std::make_shared<const SecretMasker>(secretValues(file, env));
  formatter = WithSecretsMasked(output, secrets);
  portEnv.clear();
  if (file.Ports && !file.Ports->empty()) {
    std::map<std::string, portalloc::PortDef> defs;
    for (const auto& [name, port] : *file.Ports) {
      defs[name] = {port.Preferred, port.Description, port.Range};
    }
    auto ports = portalloc::AllocateAll(defs);
    if (!ports) return fail(ports.error());
    for (const auto& [name, port] : *ports) portEnv[name] = std::to_string(port);
  }

  const std::vector<Step> steps = FilterStepsForPlatform(file.Steps, platform->OS());
  auto order = TopologicalSort(steps);
  if (!order) return fail(order.error());
  // The pointers lead into `steps`, which must stay alive and unchanged while the map is used.
  std::unordered_map<std::string, const Step*> stepsByID;
  for (const Step& step : steps) stepsByID.emplace(step.ID, &step);

  RunResult result{.Success = true};
  std::set<std::string> failed;
  const xcodewatch::Watcher xcodeWatch = xcodewatch::Watch(token, formatter);

  for (const std::string& id : *order) {
    const Step& step = *stepsByID.at(id);
    // The list is created with the first step, so a run with no step for this platform leaves it
    // unset.
    if (!result.Steps) result.Steps.emplace();

    const auto failedDependency =
        std::find_if(step.DependsOn.begin(), step.DependsOn.end(),
                     [&](const std::string& d) { return failed.contains(d); });
    if (failedDependency != step.DependsOn.end()) {
      result.Steps->push_back(StepResult{
          .StepID = step.ID, .StepName = step.Name, .Status = StepStatus::Skipped, .ExitCode = -1});
      // A skipped step counts as failed for those after it: if A fails, B needs A and C needs only
      // B, then C is skipped too.
      failed.insert(step.ID);
      formatter->SkipStep(step.ID, step.Name,
                          "Depends on failed step: " + stepsByID.at(*failedDependency)->Name);
      continue;
    }

    StepResult stepResult = executeStep(token, step, file);
    // With ContinueOnError the step's own result still says Failed, but the run stays successful
    // and its dependents go ahead.
    if (stepResult.Status == StepStatus::Failed && !step.ContinueOnError) {
      failed.insert(step.ID);
      result.Success = false;
    }
    result.Steps->push_back(std::move(stepResult));
  }

  result.Duration = Clock::now() - start;
  xcodeWatch.stop();
  return result;
}

StepResult Runner::failStep(std::string error, std::string_view title) {
  // The report has to come first, since the next line moves the text into the result.
  formatter->Error(title, error);
  return StepResult{.Status = StepStatus::Failed, .ExitCode = -1, .Error = std::move(error)};
}

StepResult Runner::cancelledStep() {
  return StepResult{.Status = StepStatus::Failed, .ExitCode = -1, .Error = ErrCancelled.message()};
}

StepResult Runner::executeStep(const CancelToken& token, const Step& step, const StepFile& file) {
  const auto start = Clock::now();
  formatter->StartStep(step.ID, step.Name);
  // Once the run is cancelled, no step starts anything: each fails as it comes.
  StepResult result = token.cancelled() ? cancelledStep() : executeByType(token, step, file);
  // The error reaches the user too, in the run's result.
  if (secrets) result.Error = secrets->mask(result.Error);
  // Handlers may leave these fields empty, as failStep does; they are filled here for every
  // outcome, cancelled steps included.
  result.StepID = step.ID;
  result.StepName = step.Name;
  result.Duration = Clock::now() - start;
  formatter->EndStep(step.ID, step.Name, result.Status == StepStatus::Success);
  return result;
}

StepResult Runner::executeByType(const CancelToken& token, const Step& step, const StepFile& file) {
  switch (step.Type) {
    case StepType::Command:
      return executeCommand(token, step);
    case StepType::WriteEnv:
      return executeWriteEnv(step, file);
    case StepType::ToolCheck:
      return executeToolCheck(token, step, file);
    case StepType::Unknown:
      break;
  }
  return failStep(fmt::format("unknown step type: {}", step.TypeText()), "Unknown Step Type");
}

}  // namespace morvek::tasks
