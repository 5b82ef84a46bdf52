#pragma once

#include <memory>
#include <string>

#include "executor/executor.hpp"
#include "model/base_names.hpp"
#include "model/task_file.hpp"
#include "support/cancel.hpp"
#include "support/error.hpp"
#include "support/output_sink.hpp"
#include "support/path_lookup.hpp"  // lookPath: how the checker finds tools, for its callers too
#include "toolcheck/platform.hpp"

namespace morvek::tasks {

struct CheckResult {
  bool Available = false;
  std::string Path;    // where the tool is on PATH; empty when it is not there
  std::string Output;  // the check command's standard output, when the check passed
};

// Finds tools and installs the missing ones with the commands of a task file's tool
// definition for the platform the run is on.
class Checker {
 public:
  Checker(std::shared_ptr<Platform> platform, std::shared_ptr<Executor> exec);

  // With a check command, the tool counts as available when that command exits with 0;
  // without one, when lookPath finds it.
  CheckResult IsAvailable(const CancelToken& token, const std::string& tool,
                          const std::string& checkCommand);

  // Runs the tool's install command for this platform, with administrator rights when
  // the definition asks for them.
  Result<void> Install(const CancelToken& token, const std::string& tool,
                       std::shared_ptr<OutputSink> stdoutSink,
                       std::shared_ptr<OutputSink> stderrSink, const ToolDef& def);

  // Runs the fallback install command; never with administrator rights, since the
  // fallback is the path for when the privileged install is not possible.
  Result<void> InstallFallback(const CancelToken& token, const std::string& tool,
                               std::shared_ptr<OutputSink> stdoutSink,
                               std::shared_ptr<OutputSink> stderrSink, const ToolDef& def);

 private:
  Result<void> runInstall(const CancelToken& token, const std::string& tool,
                          std::shared_ptr<OutputSink> stdoutSink,
                          std::shared_ptr<OutputSink> stderrSink, const ToolDef& def,
                          bool fallback);

  const std::shared_ptr<Platform> platform;
  const std::shared_ptr<Executor> exec;
};

std::shared_ptr<Checker> NewChecker(std::shared_ptr<Platform> platform,
                                    std::shared_ptr<Executor> exec);

}  // namespace morvek::tasks
