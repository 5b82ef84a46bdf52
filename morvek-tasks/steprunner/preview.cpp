/*
 * Parses a task file and turns it into a preview without running a step. Both entry points differ
 * only in their input and meet in one helper, which sorts the steps by their dependencies,
 * summarises them in that order and copies out the variables and ports. The parsed file itself
 * ends up inside the result.
 */
#include "steprunner/preview.hpp"

#include <unordered_map>

#include "parser/yaml_parser.hpp"
#include "runner/dag.hpp"

namespace morvek::tasks::steprunner {
namespace {

Result<PreviewResult> previewOf(StepFile file) {
  auto order = TopologicalSort(file.Steps);
  if (!order) return fail(order.error());

  // The keys are views of the step IDs and the values point into file.Steps, so the file must not
  // be moved or changed while this map is in use.
  std::unordered_map<std::string_view, const Step*> stepsByID;
  for (const Step& step : file.Steps) stepsByID.emplace(step.ID, &step);

  PreviewResult preview;
  for (const std::string& id : *order) {
    const Step& step = *stepsByID.at(id);
    preview.StepSummaries.push_back(StepSummary{.ID = step.ID,
                                                .Name = step.Name,
                                                .Type = step.Type,
                                                .Mode = step.Mode,
                                                .DependsOn = step.DependsOn,
                                                .Tool = step.Tool,
                                                .Platforms = step.Platforms});
  }
  // std::map keeps names in byte order, which is the order previews list them in.
  if (file.Env) {
    for (const auto& [name, def] : *file.Env) {
      preview.EnvVars.push_back({name, def.Description, def.Default, def.Required, def.Secret});
    }
  }
  if (file.Ports) {
    for (const auto& [name, port] : *file.Ports) {
      preview.Ports.push_back({name, port.Preferred, port.Description});
    }
  }
  preview.ExecutionOrder = std::move(*order);
  // Moved last, because everything above reads from the file.
  preview.File = std::move(file);
  return preview;
}

}  // namespace

Result<PreviewResult> PreviewReader(std::istream& input) {
  auto file = YAMLParser{}.Parse(input);
  if (!file) return fail(file.error());
  return previewOf(std::move(*file));
}

Result<PreviewResult> PreviewString(std::string_view text) {
  auto file = YAMLParser{}.Parse(text);
  if (!file) return fail(file.error());
  return previewOf(std::move(*file));
}

}  // namespace morvek::tasks::steprunner
