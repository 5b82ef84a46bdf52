#include "steprunner/run.hpp"

#include <iostream>

#include "executor/shell_executor.hpp"
#include "output/ghactions.hpp"
#include "parser/yaml_parser.hpp"
#include "runner/runner.hpp"

namespace morvek::tasks::steprunner {
namespace {

// Runs without an executor of their own share this one, made at the first such run: a
// background command outlives the run that started it, and ends with the executor, when
// the program does.
std::shared_ptr<Executor> sharedExecutor() {
  static const std::shared_ptr<ShellExecutor> executor = NewShellExecutor();
  return executor;
}

Result<RunResult> runParsed(const CancelToken& token, Result<StepFile> file,
                            const std::vector<Option>& options) {
  runConfig config;
  for (const Option& option : options) option(config);
  if (!file) return fail(file.error());

  std::shared_ptr<Formatter> formatter = config.formatter;
  std::shared_ptr<GHActionsFormatter> defaultFormatter;
  if (!formatter) {
    defaultFormatter = NewGHActionsFormatter(config.stdout ? *config.stdout : std::cout);
    formatter = defaultFormatter;
  }
  std::shared_ptr<Executor> exec = config.exec;
  if (!exec) exec = sharedExecutor();

  auto runner =
      New(exec, formatter, config.workDir, config.env.value_or(EnvMap{}), config.killTracked);
  Result<RunResult> result = runner->Run(token, *file);
  // Every line of the run is out before the caller writes anything after it.
  if (defaultFormatter) defaultFormatter->Flush();
  return result;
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
