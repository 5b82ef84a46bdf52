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

StopFunc watchWithConfig(const CancelToken& token, std::shared_ptr<Formatter> formatter,
                         std::string markerPath, Duration pollInterval, Duration progressInterval,
                         bool skipInstalledCheck) {
  if (!skipInstalledCheck && isInstalled()) return [] {};
  // A zero interval would spin the tick arithmetic.
  pollInterval = std::max(pollInterval, Duration(std::chrono::milliseconds(1)));
  const CancelToken watchToken = token.child();
  // A detached thread that owns everything it touches (the token, the formatter, the path):
  // nobody ever joins it, so stopping from inside a Notice or after the caller is gone cannot
  // deadlock. Stopping wakes its wait at once; it ends then, or after a Notice in progress.
  try {
    std::thread(runWatch, WatchConfig{.token = watchToken,
                                      .formatter = std::move(formatter),
                                      .markerPath = std::move(markerPath),
                                      .pollInterval = pollInterval,
                                      .progressInterval = progressInterval})
        .detach();
  } catch (const std::system_error&) {
    // Out of threads: the notices are a courtesy, so the run goes on without them.
    return [] {};
  }
  return [watchToken] { watchToken.cancel(); };
}

StopFunc Watch(const CancelToken& token, std::shared_ptr<Formatter> formatter) {
  return watchWithConfig(token, std::move(formatter), std::string(MarkerPath), PollInterval,
                         ProgressInterval, false);
}

}  // namespace morvek::tasks::xcodewatch
