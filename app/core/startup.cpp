#include "core/startup.hpp"

#include <fmt/format.h>

#include <ctime>
#include <future>
#include <iostream>

#include "core/catalogue_refresh.hpp"
#include "database/setting_keys.hpp"
#include "executor/shellenv.hpp"
#include "support/build_platform.hpp"
#include "support/environment.hpp"

namespace morvek::app {
namespace {

// One line on standard error, prefixed with the local date and time, and exit status 1.
int fatal(const std::string& message) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::cerr << fmt::format("{:04}/{:02}/{:02} {:02}:{:02}:{:02} {}\n", local.tm_year + 1900,
                           local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                           local.tm_sec, message)
            << std::flush;
  return 1;
}

std::string environment(const char* name) {
  return base::environment::get(name).value_or("");
}

}  // namespace

Result<std::string> userConfigDir() {
  const std::string home = environment("HOME");
  if constexpr (base::buildPlatform() == "darwin") {
    if (home.empty()) return base::fail("$HOME is not defined");
    return home + "/Library/Application Support";
  }
  const std::string configured = environment("XDG_CONFIG_HOME");
  if (!configured.empty()) {
    if (configured.front() != '/') {
      return base::fail("path in $XDG_CONFIG_HOME is relative");
    }
    return configured;
  }
  if (home.empty()) return base::fail("neither $XDG_CONFIG_HOME nor $HOME are defined");
  return home + "/.config";
}

int runProgram(const std::function<std::shared_ptr<WindowShell>(std::shared_ptr<App>)>& makeShell) {
  // 1. The login shell's PATH, for every later program search and child process.
  if (const std::string path = tasks::LoginEnvPATH(); !path.empty()) {
    (void)base::environment::set("PATH", path);
  }
  // The executor's own login-shell probe runs while the store opens and the manifest
  // downloads: start-up then costs the longer of the two, not their sum.
  auto executor = std::async(std::launch::async, [] { return tasks::NewShellExecutor(); });

  // 2-4. The configuration directory, the store, and the catalogue from the manifest.
  auto configDir = userConfigDir();
  if (!configDir)
    return fatal("Failed to get user config directory: " + configDir.error().message());
  auto opened = Database::NewDatabase(*configDir + "/morvek/morvek.db");
  if (!opened) return fatal("Failed to initialize database: " + opened.error().message());
  std::shared_ptr<Database> db = std::move(*opened);
  if (auto refreshed = refreshCatalogue(*db); !refreshed) {
    return fatal("Failed to initialize database: " + refreshed.error().message());
  }

  // 5. The platform client, from the stored address or the built-in one.
  std::string baseURL(kDefaultAuthServiceURL);
  if (auto stored = db->GetSetting(setting_keys::kAuthServiceURL); stored && !stored->empty()) {
    baseURL = *stored;
  }

  // 6-7. The App and the window shell around it.
  auto app = std::make_shared<App>(db, NewAuthClient(baseURL), executor.get());
  std::shared_ptr<WindowShell> shell = makeShell(app);
  auto ran = shell->run({.onStartup = [&] { app->startup(shell.get()); },
                         .beforeClose = [&] { return app->beforeClose(); }});
  if (!ran) return fatal("Error: " + ran.error().message());

  // 8. A normal end.
  (void)db->Close();
  return 0;
}

}  // namespace morvek::app
