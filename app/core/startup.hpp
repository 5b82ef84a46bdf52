#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/app.hpp"
#include "core/window.hpp"

namespace morvek::app {

// The platform service's address when the settings name none.
inline constexpr std::string_view kDefaultAuthServiceURL = "https://platform.morvek.dev";

// The per-user configuration directory: darwin ~/Library/Application Support; linux
// $XDG_CONFIG_HOME (when absolute) or ~/.config.
Result<std::string> userConfigDir();

// Starts the program and runs it until the window shell returns: login-shell PATH, the
// store, the catalogue reconciled with the manifest, the platform client, the App, and the
// shell that `makeShell` builds around the App. The shell starts while a thread of start-up
// builds the App, so the window and its web process do not wait for the store or the
// network; the App has the shell as its window before any call reaches it. `onAppBuilt`, if
// given, runs on the App before that. Returns the process's exit status; fatal failures are
// printed with a date and time and give 1 (from the thread that builds the App, once the
// window may already be open).
int runProgram(const std::function<std::shared_ptr<WindowShell>(AppFuture)>& makeShell,
               const std::function<void(App&)>& onAppBuilt = {});

}  // namespace morvek::app
