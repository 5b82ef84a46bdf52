#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "model/base_names.hpp"
#include "model/formatter.hpp"
#include "support/cancel.hpp"
#include "support/duration.hpp"

namespace morvek::tasks::xcodewatch {

// Present while macOS installs the Command Line Tools on demand.
inline constexpr std::string_view MarkerPath =
    "/tmp/.com.apple.dt.CommandLineTools.installondemand.in-progress";
inline constexpr Duration PollInterval = std::chrono::seconds(2);
inline constexpr Duration ProgressInterval = std::chrono::seconds(30);

// True when anything at all is at `path` (lstat: a dangling symbolic link counts too).
bool fileExists(const std::string& path);

// True when `xcode-select -p` (found on PATH) exits with status 0. A missing program, or one
// that cannot be started, means not installed.
bool isInstalled();

// A running watch (or none, when there was nothing to watch), and the owner of its thread:
// destroying it stops the watch and waits for its thread, which ends at once unless a
// Notice is in progress. Move-only.
class Watcher {
 public:
  Watcher() = default;
  Watcher(CancelToken token, std::jthread thread, std::shared_ptr<const std::atomic<bool>> ended);

  // Stops the watch. Safe to call any number of times, from any thread (a Notice included),
  // and after the watch ended; never waits for the watch to end.
  void stop() const;

  // True once the watch's thread has finished its work (no Notice comes after that); true
  // at once when no watch was started.
  bool ended() const;

 private:
  std::optional<CancelToken> token_;
  std::shared_ptr<const std::atomic<bool>> ended_;
  std::jthread thread_;  // last: stopped and joined before the members above go
};

// Tells the formatter while the Command Line Tools are being installed: once when the install
// starts, every ProgressInterval while it goes on, and once when it finished. Does nothing
// when they are installed already. The watch ends when it finished, when `token` is
// cancelled, or when the returned watcher is stopped or destroyed.
Watcher Watch(const CancelToken& token, std::shared_ptr<Formatter> formatter);

// Watch with its settings open, for tests.
Watcher watchWithConfig(const CancelToken& token, std::shared_ptr<Formatter> formatter,
                        std::string markerPath, Duration pollInterval, Duration progressInterval,
                        bool skipInstalledCheck);

}  // namespace morvek::tasks::xcodewatch
