#pragma once

#include <map>
#include <memory>
#include <string>

#include "executor/executor.hpp"
#include "model/base_names.hpp"
#include "model/formatter.hpp"
#include "model/records.hpp"
#include "model/task_file.hpp"
#include "netcheck/netcheck.hpp"
#include "runner/envresolver.hpp"
#include "support/cancel.hpp"
#include "support/secret_masker.hpp"
#include "toolcheck/checker.hpp"
#include "toolcheck/platform.hpp"

namespace morvek::tasks {

// Carries out one parsed task file: prepares the variables and ports, plans the steps,
// runs them one at a time in dependency order (skipping those whose dependencies
// failed) and reports everything through its formatter, with the values of the run's
// secret variables hidden (kAPITokenVariable and those the file marks secret). One run at a
// time.
// The variable that holds the platform token every template run receives: always secret.
inline constexpr std::string_view kAPITokenVariable = "MORVEK_API_TOKEN";

class Runner {
 public:
  // `probeEndpoints`: what a failed command's connectivity check dials.
  Runner(std::shared_ptr<Executor> exec, std::shared_ptr<Formatter> formatter, std::string workDir,
         EnvMap env, bool killTracked,
         std::vector<netcheck::Endpoint> probeEndpoints = netcheck::defaultProbeEndpoints());

  // A result, or an error when the run could not start (nothing ran, nothing was
  // reported). Failing steps show in the result only. Once `token` is cancelled, every step
  // still to come fails as cancelled without starting anything (its dependents are skipped).
  Result<RunResult> Run(const CancelToken& token, const StepFile& file);

  // The directory a step works in: the run's directory, an absolute path as it is, or a
  // relative one joined to the run's directory and cleaned.
  std::string resolveDir(const std::string& dir) const;

  // Runs on another platform's name (tests of per-platform entries).
  void setPlatform(std::shared_ptr<Platform> platform);

 private:
  StepResult executeStep(const CancelToken& token, const Step& step, const StepFile& file);
  StepResult executeByType(const CancelToken& token, const Step& step, const StepFile& file);
  StepResult executeCommand(const CancelToken& token, const Step& step);
  StepResult executeWriteEnv(const Step& step, const StepFile& file);
  StepResult executeToolCheck(const CancelToken& token, const Step& step, const StepFile& file);
  StepResult failStep(std::string error, std::string_view title);
  // A step that the run's cancellation ended or kept from starting: failed, exit code -1, the
  // error "cancelled", and no report (the run was stopped on purpose).
  static StepResult cancelledStep();

  std::shared_ptr<Executor> exec;
  std::shared_ptr<Checker> checker;
  std::shared_ptr<Formatter> output;     // as the caller gave it
  std::shared_ptr<Formatter> formatter;  // what the run reports to: `output` with secrets hidden
  std::shared_ptr<const SecretMasker> secrets;
  std::shared_ptr<Platform> platform;
  std::string workDir;
  EnvMap env;
  std::map<std::string, std::string> portEnv;
  bool killTracked;
  std::vector<netcheck::Endpoint> probeEndpoints;
};

// The port of a background command: the allocated or written value of the first of PORT,
// VITE_PORT, DEV_PORT and SERVER_PORT that the step's env names with a value.
std::string inferPort(const std::map<std::string, std::string>& stepEnv,
                      const std::map<std::string, std::string>& portEnv);

}  // namespace morvek::tasks
