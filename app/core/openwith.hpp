#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/account.hpp"
#include "core/operation.hpp"
#include "core/shared_pieces.hpp"
#include "core/task_run.hpp"
#include "support/cancel.hpp"

namespace morvek::app {

// Opening a project in a coding tool: the tool's built-in task file runs in the project
// directory on a thread of its own, streaming "openwith:step-event" and ending with one
// "openwith:complete". At most one run at a time; nothing is remembered between runs.
// Unlike an installation, a run leaves the tracked background processes alone.
class OpenWith {
 public:
  OpenWith(SharedPieces& shared, Account& account) : shared_(shared), account_(account) {}
  // Cancels a running tool run and waits for its thread.
  ~OpenWith();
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
  // so that nothing it uses (the window above all) goes away under it. stopForClose does
  // both.
  void beginClose();
  void finishClose();
  void stopForClose();

 private:
  // The run task, on runThread_: runs the file, reports its end and returns to idle.
  void run(const tasks::CancelToken& token, const TaskRun& taskRun);

  SharedPieces& shared_;
  Account& account_;

  std::mutex mu_;  // guards closing_, active_ and cancel_
  bool closing_ = false;
  bool active_ = false;
  std::optional<tasks::CancelToken> cancel_;  // set only while active_

  RunThread runThread_;  // last: joined before the members above go
};

}  // namespace morvek::app
