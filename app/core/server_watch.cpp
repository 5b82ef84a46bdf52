/*
 * Runs a command through another executor while a background thread polls its port, and keeps the
 * address of the process that answered. The two threads meet in a shared Server: Execute learns
 * the process id, the probe learns that the port answers, and either may come first. When the
 * command goes on running, whichever comes second calls remember, so the process is recorded in
 * both orders. Locks are taken in one order, the Server's mutex and then the watch's; urlOf takes
 * only the latter.
 */
#include "core/server_watch.hpp"

#include <algorithm>
#include <charconv>
#include <utility>

namespace morvek::app {

// One watched background command, shared by the call that starts it and its probe. Its
// process id is known once the executor has decided that the command goes on running.
struct ServerWatch::Server {
  std::shared_ptr<tasks::ProcTracker> tracker;
  std::string stepID;
  uint16_t port = 0;

  std::mutex mutex;  // guards the fields below
  pid_t pid = 0;     // 0 while starting
  bool ended = false;
  bool answered = false;

  // Asked by the probe while it waits. An id of 0 counts as running, or the probe would give up
  // before Execute has returned with the id to look for.
  bool stillRunning() {
    std::lock_guard guard(mutex);
    if (ended) return false;
    if (pid == 0) return true;  // still starting
    const std::vector<pid_t> tracked = tracker->PIDs();
    return std::ranges::find(tracked, pid) != tracked.end();
  }
};

// Holds a plain reference to the watch, so the watch must outlive any use of this executor.
class ServerWatch::WatchingExecutor final : public tasks::Executor,
                                            public tasks::TrackedProcessKiller {
 public:
  WatchingExecutor(ServerWatch& watch, std::shared_ptr<tasks::ShellExecutor> inner, OnReady onReady)
      : watch_(watch), inner_(std::move(inner)), onReady_(std::move(onReady)) {}

  base::Result<tasks::ExecResult> Execute(const base::CancelToken& token,
                                          const std::string& command,
                                          tasks::ExecOpts opts) override {
    const std::optional<uint16_t> port = probedPort(opts);
    if (!port) return inner_->Execute(token, command, std::move(opts));
    auto server = std::make_shared<Server>();
    server->tracker = inner_->tracker();
    server->stepID = opts.StepID;
    server->port = *port;
    // From the start: a server that is up within the executor's decision time is reported
    // without waiting for that time to pass.
    watch_.probe(token, server, onReady_);
    auto result = inner_->Execute(token, command, std::move(opts));
    const pid_t going = result && result->ExitCode == 0 ? result->PID : 0;
    std::lock_guard guard(server->mutex);
    if (going == 0) {
      server->ended = true;
    } else {
      server->pid = going;
      // The port answered while the id was still 0, so the probe could not record the process and
      // left that to this side.
      if (server->answered) watch_.remember(*server, going);
    }
    return result;
  }

  void KillTracked() override { inner_->KillTracked(); }

 private:
  ServerWatch& watch_;
  const std::shared_ptr<tasks::ShellExecutor> inner_;
  const OnReady onReady_;
};

std::optional<uint16_t> probedPort(const tasks::ExecOpts& opts) {
  if (opts.Mode != tasks::ExecMode::Background || opts.Privileged) return std::nullopt;
  const std::string& text = opts.Port;
  unsigned port = 0;
  const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), port);
  // "4173 " stops at the space, so end falls short of the text; "-1" does not parse as unsigned;
  // "65536" parses but is above the range.
  if (failure != std::errc() || end != text.data() + text.size() || port == 0 || port > 65535) {
    return std::nullopt;
  }
  return static_cast<uint16_t>(port);
}

std::shared_ptr<tasks::Executor> ServerWatch::watching(
    std::shared_ptr<tasks::ShellExecutor> executor, OnReady onReady) {
  return std::make_shared<WatchingExecutor>(*this, std::move(executor), std::move(onReady));
}

void ServerWatch::probe(const base::CancelToken& token, std::shared_ptr<Server> server,
                        OnReady onReady) {
  probes_.start([this, probeToken = token.child(), server = std::move(server),
                 onReady = std::move(onReady)](std::stop_token watchEnds) {
    // Turns the thread's stop request into a cancellation of the token that the wait below is
    // given. If the stop was requested before this line, the callback runs at once.
    std::stop_callback endProbe(watchEnds, [&probeToken] { probeToken.cancel(); });
    const bool answered = waitUntilListening(
        probeToken, server->port, [&server] { return server->stillRunning(); }, timing_);
    if (!answered) return;
    // Called without the server's mutex, so a slow callback cannot block Execute as it stores the
    // id.
    onReady({.StepID = server->stepID, .Port = server->port, .URL = localServerURL(server->port)});
    std::lock_guard guard(server->mutex);
    server->answered = true;
    if (server->pid != 0) remember(*server, server->pid);
  });
}

void ServerWatch::remember(const Server& server, pid_t pid) {
  const std::vector<tasks::TrackedProc> tracked = server.tracker->All();
  std::lock_guard guard(mutex_);
  // Processes that have gone are forgotten, so that the map stays as small as the tracker.
  std::erase_if(answered_, [&tracked](const auto& entry) {
    return std::ranges::none_of(tracked, [&entry](const tasks::TrackedProc& process) {
      return process.PID == entry.first;
    });
  });
  const auto process = std::ranges::find(tracked, pid, &tasks::TrackedProc::PID);
  // The process may have ended since its port answered; without its start time there is nothing to
  // record.
  if (process == tracked.end()) return;
  answered_[pid] = {.startedAt = process->StartedAt, .url = localServerURL(server.port)};
}

std::string ServerWatch::urlOf(const tasks::TrackedProc& process) const {
  std::lock_guard guard(mutex_);
  const auto found = answered_.find(process.PID);
  if (found == answered_.end() || found->second.startedAt != process.StartedAt) return "";
  return found->second.url;
}

}  // namespace morvek::app
