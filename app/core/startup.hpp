#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/app.hpp"
#include "core/window.hpp"

namespace morvek::app {

// The platform service's address when the settings name none.
inline constexpr std::string_view kDefaultAuthServiceURL = "https://platform.morvek.dev";

// The per-user configuration directory: darwin ~/Library/Application Support; linux
// $XDG_CONFIG_HOME (when absolute) or ~/.config.
Result<std::string> userConfigDir();

// Starts the program and runs it until the window shell returns: login-shell PATH, the
// store, the catalogue reconciled with the manifest, the platform client, the App, then the shell
// that `makeShell` builds around the App. Returns the process's exit status; fatal
// failures are printed with a date and time and give 1.
int runProgram(const std::function<std::shared_ptr<WindowShell>(std::shared_ptr<App>)>& makeShell);

}  // namespace morvek::app
