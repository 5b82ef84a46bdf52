/*
 * Parses the arguments of the run command, reads the task file, runs it and then decides how long
 * its background processes may live. The signal watcher is set up before the executor and the run,
 * and its token lets Ctrl-C cancel the run. Processes still tracked afterwards are kept until a
 * signal comes, unless one already has or the caller asked to stop them at once.
 */
#include "cli/run_command.hpp"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <filesystem>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

#include "cli/task_input.hpp"
#include "executor/shell_executor.hpp"
#include "steprunner/run.hpp"

namespace morvek::tasks::cli {
namespace {

struct RunArguments {
  std::string file;
  std::string workDir;
  std::map<std::string, std::string> env;
  bool json = false;
  bool stopBackground = false;
};

std::optional<RunArguments> parseArguments(const std::vector<std::string>& args,
                                           std::string& problem) {
  RunArguments parsed;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string arg = args[i];
    // Set for the --name=value form, split at the first equals sign: `--env=A=b=c` gives the
    // option --env and the value `A=b=c`, which the code for --env splits again into A and `b=c`.
    std::optional<std::string> inlineValue;
    if (arg.starts_with("--") && arg.find('=') != std::string::npos) {
      inlineValue = arg.substr(arg.find('=') + 1);
      arg = arg.substr(0, arg.find('='));
    }
    // Prefers the inline value; otherwise takes the next argument and moves i past it, whatever it
    // looks like, so `--workdir --json` names a directory called --json.
    const auto value = [&]() -> std::optional<std::string> {
      if (inlineValue) return inlineValue;
      if (i + 1 < args.size()) return args[++i];
      problem = "run: " + arg + " needs a value";
      return std::nullopt;
    };
    if (arg == "--json" && !inlineValue) {
      parsed.json = true;
    } else if (arg == "--stop-background" && !inlineValue) {
      parsed.stopBackground = true;
    } else if (arg == "--workdir") {
      auto dir = value();
      if (!dir) return std::nullopt;
      parsed.workDir = *dir;
    } else if (arg == "--env") {
      auto entry = value();
      if (!entry) return std::nullopt;
      const size_t equals = entry->find('=');
      if (equals == std::string::npos || equals == 0) {
        problem = "run: --env needs NAME=VALUE, got \"" + *entry + "\"";
        return std::nullopt;
      }
      parsed.env[entry->substr(0, equals)] = entry->substr(equals + 1);
    } else if (arg.starts_with("-") && arg != "-") {
      // args[i] is the argument as typed, so `--json=1`, which the flag test above turns down, is
      // reported in full.
      problem = "run: unknown option " + args[i];
      return std::nullopt;
    } else if (parsed.file.empty()) {
      parsed.file = arg;
    } else {
      problem = "run: too many arguments";
      return std::nullopt;
    }
  }
  if (parsed.file.empty()) {
    problem = "run: missing FILE";
    return std::nullopt;
  }
  return parsed;
}

// Takes SIGINT and SIGTERM away from every thread (children get a clean mask; this must
// be made before any other thread starts) and hands them to one thread: the first cancels the run;
// any also ends the wait for background processes.
class SignalWatcher {
 public:
  SignalWatcher() {
    sigemptyset(&signals_);
    sigaddset(&signals_, SIGINT);
    sigaddset(&signals_, SIGTERM);
    sigaddset(&signals_, SIGUSR1);  // the watcher's own wake-up at the end
    pthread_sigmask(SIG_BLOCK, &signals_, nullptr);
    thread_ = std::thread([this] {
      int signal = 0;
      while (sigwait(&signals_, &signal) == 0) {
        if (signal == SIGUSR1) {
          if (stopping_) return;
          continue;
        }
        received_ = true;
        run_.cancel();
        // Storing true does not by itself wake a thread blocked in waitForSignal; the notify does.
        received_.notify_all();
      }
    });
  }
  ~SignalWatcher() {
    // Must be set before the signal is sent, or the thread could wake, see false and wait again
    // while join blocks for good.
    stopping_ = true;
    pthread_kill(thread_.native_handle(), SIGUSR1);
    thread_.join();
  }

  const CancelToken& runToken() const { return run_; }
  bool received() const { return received_; }
  // Returns at once if a signal has already been recorded, so one that arrives between the
  // caller's check and this call is not lost.
  void waitForSignal() { received_.wait(false); }

 private:
  sigset_t signals_{};
  CancelToken run_;
  std::atomic<bool> received_ = false;
  std::atomic<bool> stopping_ = false;
  std::thread thread_;
};

}  // namespace

int runCommand(const std::vector<std::string>& args) {
  std::string problem;
  auto parsed = parseArguments(args, problem);
  if (!parsed) {
    std::cerr << "morvek-tasks: " << problem << "\n";
    return 2;
  }
  auto text = readTaskFile(parsed->file);
  if (!text) {
    std::cerr << text.error().message() << "\n";
    return 2;
  }
  if (parsed->workDir.empty()) {
    std::error_code ignored;
    parsed->workDir = std::filesystem::current_path(ignored).string();
  }

  SignalWatcher signals;
  auto executor = NewShellExecutor();
  auto result =
      steprunner::RunString(signals.runToken(), *text,
                            {.workDir = parsed->workDir, .env = parsed->env, .executor = executor});
  if (!result) {
    std::cerr << result.error().message() << "\n";
    executor->KillTracked();
    return 2;
  }
  if (parsed->json) std::cout << nlohmann::ordered_json(*result).dump() << "\n";
  // Pushes the output out before a wait that may last indefinitely, so a program reading it
  // through a pipe has the result by then.
  std::cout.flush();

  if (!executor->TrackedProcesses().empty() && !parsed->stopBackground && !signals.received()) {
    std::cerr << "morvek-tasks: background processes are running; press Ctrl-C to stop them\n";
    signals.waitForSignal();
  }
  executor->KillTracked();
  return result->Success ? 0 : 1;
}

}  // namespace morvek::tasks::cli
