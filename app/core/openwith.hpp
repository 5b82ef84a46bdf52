#pragma once

#include <string>
#include <vector>

#include "core/account.hpp"
#include "core/operation.hpp"
#include "core/run_thread.hpp"
#include "core/shared_pieces.hpp"

namespace morvek::app {

// Opening a project in a coding tool: the tool's built-in task file runs in the project
// directory on a thread of its own, streaming "openwith:step-event" and ending with one
// "openwith:complete". At most one run at a time; nothing is remembered between runs.
// Unlike an installation, a run leaves the tracked background processes alone.
class OpenWith {
 public:
  OpenWith(SharedPieces& shared, Account& account) : shared_(shared), account_(account) {}
  OpenWith(const OpenWith&) = delete;
  OpenWith& operator=(const OpenWith&) = delete;

  void registerOperations(OperationTable& table);

  // The offered tools, always the same seven in the same order.
  std::vector<CodeToolInfo> GetCodeTools();
  // Starts the tool's task file in `projectDir` and returns its steps that apply here, in
  // run order, once the run has started.
  Result<std::vector<tasks::StepSummary>> RunCodeTool(const std::string& toolKey,
                                                      const std::string& projectDir);
  Result<void> CancelCodeTool();

  // The program is closing. beginClose refuses every later start ("the program is
  // closing") and cancels a running tool run; finishClose waits until its thread has ended,
  // so that nothing it uses (the window above all) goes away under it.
  void beginClose() { runThread_.beginClose(); }
  void finishClose() { runThread_.close(); }

 private:
  SharedPieces& shared_;
  Account& account_;

  // Last: destroying it cancels a running tool run and waits for its thread before the
  // members above go.
  RunThread runThread_;
};

}  // namespace morvek::app
