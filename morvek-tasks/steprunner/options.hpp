#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "executor/executor.hpp"
#include "model/formatter.hpp"
#include "netcheck/netcheck.hpp"

namespace morvek::tasks::steprunner {

// The settings of one run; any of them may be left out.
struct RunOptions {
  std::shared_ptr<Formatter> formatter;    // none: workflow commands on standard output
  std::string workDir;                     // the project directory
  std::map<std::string, std::string> env;  // values for the file's variables
  std::shared_ptr<Executor> executor;      // none: a new ShellExecutor, kept till the program ends
  bool killTracked = false;                // stop what earlier runs left in the background first
  // What a failed command's connectivity check dials.
  std::vector<netcheck::Endpoint> probeEndpoints = netcheck::defaultProbeEndpoints();
};

}  // namespace morvek::tasks::steprunner
