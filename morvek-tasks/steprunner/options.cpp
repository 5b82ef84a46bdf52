/*
 * Builds options as functions that each set one field of a runConfig; the argument is moved into
 * the closure but copied out of it, so an Option can be applied repeatedly, and the last one
 * applied to a field wins.
 */
#include "steprunner/options.hpp"

namespace morvek::tasks::steprunner {

Option WithFormatter(std::shared_ptr<Formatter> formatter) {
  return [formatter = std::move(formatter)](runConfig& config) { config.formatter = formatter; };
}

Option WithWorkDir(std::string workDir) {
  return [workDir = std::move(workDir)](runConfig& config) { config.workDir = workDir; };
}

Option WithEnv(std::map<std::string, std::string> env) {
  return [env = std::move(env)](runConfig& config) { config.env = env; };
}

Option WithExecutor(std::shared_ptr<Executor> exec) {
  return [exec = std::move(exec)](runConfig& config) { config.exec = exec; };
}

Option WithKillTracked() {
  return [](runConfig& config) { config.killTracked = true; };
}

}  // namespace morvek::tasks::steprunner
