#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "executor/executor.hpp"
#include "model/formatter.hpp"

namespace morvek::tasks::steprunner {

// The settings of one run, made fresh for every call and changed only by options.
struct runConfig {
  std::shared_ptr<Formatter> formatter;                   // none: workflow commands on `stdout`
  std::string workDir;                                    // the project directory
  std::optional<std::map<std::string, std::string>> env;  // values for the file's variables
  std::ostream* stdout = nullptr;                         // none: the process's standard output
  std::shared_ptr<Executor> exec;                         // none: one shared ShellExecutor
  bool killTracked = false;                               // stop earlier background processes
};

using Option = std::function<void(runConfig&)>;

Option WithFormatter(std::shared_ptr<Formatter> formatter);
Option WithWorkDir(std::string workDir);
// Replaces any earlier WithEnv: values are not merged.
Option WithEnv(std::map<std::string, std::string> env);
Option WithExecutor(std::shared_ptr<Executor> exec);
Option WithKillTracked();

}  // namespace morvek::tasks::steprunner
