#include "steprunner/run.hpp"

#include <iostream>
#include <mutex>
#include <vector>

#include "executor/shell_executor.hpp"
#include "output/ghactions.hpp"
#include "parser/yaml_parser.hpp"
#include "runner/runner.hpp"

namespace morvek::tasks::steprunner {
namespace {

// A run without an executor of its own gets a new one, with its own login environment and
// process tracker. Its background commands outlive the run, so the executor is kept until
// the program ends, and ending it stops them.
std::shared_ptr<Executor> newRetainedExecutor() {
  static std::mutex mutex;
  static std::vector<std::shared_ptr<ShellExecutor>> retained;  // guarded by mutex
  std::shared_ptr<ShellExecutor> executor = NewShellExecutor();
  std::lock_guard guard(mutex);
  retained.push_back(executor);
  return executor;
}

Result<RunResult> runParsed(const CancelToken& token, Result<StepFile> file,
                            const RunOptions& options) {
  if (!file) return fail(file.error());

  std::shared_ptr<Formatter> formatter = options.formatter;
  std::shared_ptr<GHActionsFormatter> defaultFormatter;
  if (!formatter) {
    defaultFormatter = NewGHActionsFormatter(std::cout);
    formatter = defaultFormatter;
  }
  std::shared_ptr<Executor> exec = options.executor;
  if (!exec) exec = newRetainedExecutor();

  Runner runner(exec, formatter, options.workDir, options.env, options.killTracked,
                options.probeEndpoints);
  Result<RunResult> result = runner.Run(token, *file);
  // Every line of the run is out before the caller writes anything after it.
  if (defaultFormatter) defaultFormatter->Flush();
  return result;
}

}  // namespace

Result<RunResult> RunReader(const CancelToken& token, std::istream& input,
                            const RunOptions& options) {
  return runParsed(token, YAMLParser{}.Parse(input), options);
}

Result<RunResult> RunString(const CancelToken& token, std::string_view text,
                            const RunOptions& options) {
  return runParsed(token, YAMLParser{}.Parse(text), options);
}

}  // namespace morvek::tasks::steprunner
