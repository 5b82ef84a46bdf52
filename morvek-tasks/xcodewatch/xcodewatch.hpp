#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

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

// Stops a watch. Safe to call any number of times, from any thread (a Notice included), and
// after the watch ended; never waits for the watch to end.
using StopFunc = std::function<void()>;

// Tells the formatter while the Command Line Tools are being installed: once when the install
// starts, every ProgressInterval while it goes on, and once when it finished. Does nothing
// when they are installed already. The watch ends when it finished, when `token` is
// cancelled, or when the returned action is called.
StopFunc Watch(const CancelToken& token, std::shared_ptr<Formatter> formatter);

// Watch with its settings open, for tests.
StopFunc watchWithConfig(const CancelToken& token, std::shared_ptr<Formatter> formatter,
                         std::string markerPath, Duration pollInterval, Duration progressInterval,
                         bool skipInstalledCheck);

}  // namespace morvek::tasks::xcodewatch
