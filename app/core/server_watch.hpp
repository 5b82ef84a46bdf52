#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/port_probe.hpp"
#include "core/records.hpp"
#include "executor/shell_executor.hpp"
#include "support/background_threads.hpp"

namespace morvek::app {

// Development servers that runs start. A background command with a port is probed on
// 127.0.0.1 from its start, without holding up its run, until it answers, its process ends,
// its run is cancelled or the probe's time is up; an answer is reported once, and the
// process is remembered as answering for as long as it is tracked.
class ServerWatch {
 public:
  using OnReady = std::function<void(const ServerReadyEvent&)>;

  ServerWatch() = default;
  explicit ServerWatch(PortProbeTiming timing) : timing_(timing) {}
  ServerWatch(const ServerWatch&) = delete;
  ServerWatch& operator=(const ServerWatch&) = delete;

  // An executor for one run: it runs every command on `executor` and watches each
  // background command with a port that it starts, calling `onReady` (from a thread of
  // this watch) when that port answers. It also stops tracked processes as `executor` does.
  std::shared_ptr<tasks::Executor> watching(std::shared_ptr<tasks::ShellExecutor> executor,
                                            OnReady onReady);

  // The address of a tracked process whose port has answered; empty for any other.
  std::string urlOf(const tasks::TrackedProc& process) const;

  // How many probes are still going.
  size_t probesRunning() const { return probes_.running(); }

 private:
  class WatchingExecutor;
  struct Server;

  // Probes `server`'s port on a thread of its own, bounded by `token`.
  void probe(const base::CancelToken& token, std::shared_ptr<Server> server, OnReady onReady);
  // The server's process answered: remembered while the tracker holds it with this start.
  void remember(const Server& server, pid_t pid);

  struct Answered {
    std::chrono::system_clock::time_point startedAt;  // tells a reused process id apart
    std::string url;
  };

  const PortProbeTiming timing_{};
  mutable std::mutex mutex_;            // guards answered_
  std::map<pid_t, Answered> answered_;  // by process id
  base::BackgroundThreads probes_;      // last: joined before the members above go
};

// The port a command is probed on: a background (not privileged) command's port when it is
// a number from 1 to 65535; none otherwise.
std::optional<uint16_t> probedPort(const tasks::ExecOpts& opts);

}  // namespace morvek::app
