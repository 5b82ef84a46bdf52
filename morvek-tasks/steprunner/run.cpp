#include "steprunner/run.hpp"

#include <iostream>

#include "executor/shell_executor.hpp"
#include "output/ghactions.hpp"
#include "parser/yaml_parser.hpp"
#include "runner/runner.hpp"

namespace morvek::tasks::steprunner {
namespace {

Result<RunResult> runParsed(const CancelToken& token, Result<StepFile> file,
                            const std::vector<Option>& options) {
  runConfig config;
  for (const Option& option : options) option(config);
  if (!file) return fail(file.error());

  std::shared_ptr<Formatter> formatter = config.formatter;
  if (!formatter) formatter = NewGHActionsFormatter(config.stdout ? *config.stdout : std::cout);
  std::shared_ptr<Executor> exec = config.exec;
  if (!exec) exec = NewShellExecutor();

  auto runner =
      New(exec, formatter, config.workDir, config.env.value_or(EnvMap{}), config.killTracked);
  return runner->Run(token, *file);
}

}  // namespace

Result<RunResult> RunReader(const CancelToken& token, std::istream& input,
                            const std::vector<Option>& options) {
  return runParsed(token, YAMLParser{}.Parse(input), options);
}

Result<RunResult> RunString(const CancelToken& token, std::string_view text,
                            const std::vector<Option>& options) {
  return runParsed(token, YAMLParser{}.Parse(text), options);
}

}  // namespace morvek::tasks::steprunner
