#include "xcodewatch/xcodewatch.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <system_error>
#include <thread>

#include "executor/process.hpp"

namespace morvek::tasks::xcodewatch {
namespace {

using Clock = std::chrono::steady_clock;

struct WatchConfig {
  CancelToken token;
  std::shared_ptr<Formatter> formatter;
  std::string markerPath;
  Duration pollInterval;
  Duration progressInterval;
};

void runWatch(const WatchConfig& config) {
  bool seen = false;
  Clock::time_point lastNotice{};
  // Ticks keep to the start's rhythm; ticks missed while a Notice took long are dropped.
  Clock::time_point nextTick = Clock::now() + config.pollInterval;
  while (config.token.sleepFor(nextTick - Clock::now())) {
    const auto now = Clock::now();
    while (nextTick <= now) nextTick += config.pollInterval;

    const bool present = fileExists(config.markerPath);
    if (present && !seen) {
      config.formatter->Notice("xcode-clt-install",
                               "Xcode Command Line Tools are being installed \u2014 this can take "
                               "10-30 minutes. Please wait...");
      lastNotice = now;
      seen = true;
    } else if (present && now - lastNotice >= config.progressInterval) {
      config.formatter->Notice("xcode-clt-progress",
                               "Xcode Command Line Tools installation is still in progress...");
      lastNotice = now;
    } else if (!present && seen) {
      config.formatter->Notice("xcode-clt-complete",
                               "Xcode Command Line Tools installation finished.");
      return;
    }
  }
}

}  // namespace

bool fileExists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

bool isInstalled() {
  // Not bound to any run: the check is short, and a missing program means "not installed".
  auto status = runProcess({.program = "xcode-select", .args = {"-p"}}, CancelToken());
  return status && !status->signaled && status->code == 0;
}

Watcher::Watcher(CancelToken token, std::jthread thread,
                 std::shared_ptr<const std::atomic<bool>> ended)
    : token_(std::move(token)), ended_(std::move(ended)), thread_(std::move(thread)) {}

void Watcher::stop() const {
  if (token_) token_->cancel();
}

bool Watcher::ended() const {
  return !ended_ || ended_->load();
}

Watcher watchWithConfig(const CancelToken& token, std::shared_ptr<Formatter> formatter,
                        std::string markerPath, Duration pollInterval, Duration progressInterval,
                        bool skipInstalledCheck) {
  if (!skipInstalledCheck && isInstalled()) return Watcher();
  // A zero interval would spin the tick arithmetic.
  pollInterval = std::max(pollInterval, Duration(std::chrono::milliseconds(1)));
  const CancelToken watchToken = token.child();
  auto ended = std::make_shared<std::atomic<bool>>(false);
  // The thread owns what it touches (the token, the formatter, the path), so stopping from
  // inside a Notice never waits for it. Its own stop (the watcher's end) stops the watch.
  WatchConfig config{.token = watchToken,
                     .formatter = std::move(formatter),
                     .markerPath = std::move(markerPath),
                     .pollInterval = pollInterval,
                     .progressInterval = progressInterval};
  try {
    std::jthread thread([config = std::move(config), ended](std::stop_token watcherEnds) mutable {
      {
        std::stop_callback stopWithWatcher(watcherEnds, [&] { config.token.cancel(); });
        runWatch(config);
        config.formatter.reset();
      }
      *ended = true;
    });
    return Watcher(watchToken, std::move(thread), std::move(ended));
  } catch (const std::system_error&) {
    // Out of threads: the notices are a courtesy, so the run goes on without them.
    return Watcher();
  }
}

Watcher Watch(const CancelToken& token, std::shared_ptr<Formatter> formatter) {
  return watchWithConfig(token, std::move(formatter), std::string(MarkerPath), PollInterval,
                         ProgressInterval, false);
}

}  // namespace morvek::tasks::xcodewatch
