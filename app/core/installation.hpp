#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "core/account.hpp"
#include "core/operation.hpp"
#include "core/records.hpp"
#include "core/run_thread.hpp"
#include "core/settings.hpp"
#include "core/shared_pieces.hpp"
#include "core/task_run.hpp"

namespace morvek::app {

// Project folders under the development home, and installing a template into one: a
// prepare call downloads and previews the template's bootstrap file and creates the
// folder; StartInstallation runs it on a thread of its own, streaming "install:step-event"
// and ending with one "install:complete". At most one run at a time.
//
// States: unprepared (nothing remembered), prepared (a task file and folder remembered),
// running. A prepare replaces what is remembered, also during a run (for the next one); a
// run's end returns to prepared with the same file and folder.
class Installation {
 public:
  Installation(SharedPieces& shared, Settings& settings, Account& account)
      : shared_(shared), settings_(settings), account_(account) {}
  Installation(const Installation&) = delete;
  Installation& operator=(const Installation&) = delete;

  void registerOperations(OperationTable& table);

  Result<CheckDirResult> CheckProjectDir(const std::string& name);
  // Removes a folder strictly inside the development home, with everything in it.
  Result<void> RemoveProjectDir(const std::string& path);
  // Removes a folder strictly inside the development home only while it is empty: the wizard
  // takes back a folder it created when the user leaves before anything was put there.
  Result<void> RemoveEmptyProjectDir(const std::string& path);
  Result<InstallPreview> PrepareInstallation(int64_t templateID, const std::string& projectName);
  Result<InstallPreview> PrepareExistingProject(int64_t templateID, const std::string& dir);
  // Starts the prepared run with the page's values (which win over the built-in
  // variables) and returns once it has started.
  Result<void> StartInstallation(const TextMap& values);
  Result<void> CancelInstallation();

  // The program is closing. beginClose refuses every later start ("the program is
  // closing") and cancels a running installation; finishClose waits until its thread has
  // ended, so that nothing it uses (the window above all) goes away under it.
  void beginClose() { runThread_.beginClose(); }
  void finishClose() { runThread_.close(); }

 private:
  struct Prepared {
    std::string dir;
    std::string yamlContent;
  };

  void remember(std::string dir, std::string yamlContent);
  // The remembered file and folder as a run, or why there is none.
  Result<TaskRun> preparedRun();

  SharedPieces& shared_;
  Settings& settings_;
  Account& account_;

  std::mutex mu_;      // guards prepared_
  Prepared prepared_;  // an empty yamlContent: nothing prepared

  // Last: destroying it cancels a running installation and waits for its thread before the
  // members above go.
  RunThread runThread_;
};

}  // namespace morvek::app
