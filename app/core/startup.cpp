#include "core/startup.hpp"

#include <fmt/format.h>

#include <cstdlib>
#include <ctime>
#include <future>
#include <iostream>
#include <thread>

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

namespace {

// Steps 2 to 6 of start-up, on a thread of their own: the configuration directory, the store,
// the catalogue from the manifest, the platform client and the App. A failure here is fatal
// while the window may already be open: it ends the process at once, as start-up's other
// failures do, without closing the store.
std::shared_ptr<App> buildApp(std::optional<tasks::EnvVars> loginEnv) {
  auto configDir = userConfigDir();
  if (!configDir) {
    std::_Exit(fatal("Failed to get user config directory: " + configDir.error().message()));
  }
  auto opened = Database::NewDatabase(*configDir + "/morvek/morvek.db");
  if (!opened) std::_Exit(fatal("Failed to initialize database: " + opened.error().message()));
  std::shared_ptr<Database> db = std::move(*opened);
  if (auto refreshed = refreshCatalogue(*db); !refreshed) {
    std::_Exit(fatal("Failed to initialize database: " + refreshed.error().message()));
  }
  std::string baseURL(kDefaultAuthServiceURL);
  if (auto stored = db->GetSetting(setting_keys::kAuthServiceURL); stored && !stored->empty()) {
    baseURL = *stored;
  }
  // The executor's commands start from the environment that step 1 probed.
  return std::make_shared<App>(db, NewAuthClient(baseURL),
                               tasks::NewShellExecutor(std::move(loginEnv)));
}

}  // namespace

int runProgram(const std::function<std::shared_ptr<WindowShell>(AppFuture)>& makeShell,
               const std::function<void(App&)>& onAppBuilt) {
  // 1. The login shell's PATH, for every later program search and child process. Set before
  // any other thread runs: the environment is not safe to change while others read it. The
  // one probe also gives the executor its login environment.
  std::optional<tasks::EnvVars> loginEnv = tasks::resolveLoginEnv();
  if (const std::string path = tasks::LoginEnvPATH(loginEnv); !path.empty()) {
    (void)base::environment::set("PATH", path);
  }

  // 2-6 on their own thread, while 7 opens the window and starts its web process. The page's
  // calls wait for `ready`, which comes once the App has its window (the start-up hook).
  std::promise<std::shared_ptr<App>> built;
  std::promise<WindowShell*> shellMade;
  AppFuture ready = built.get_future().share();
  std::thread builder([&built, shellFuture = shellMade.get_future(), &onAppBuilt,
                       loginEnv = std::move(loginEnv)]() mutable {
    std::shared_ptr<App> app = buildApp(std::move(loginEnv));
    if (onAppBuilt) onAppBuilt(*app);
    app->startup(shellFuture.get());
    built.set_value(std::move(app));
  });

  // 7. The window shell; it returns when the application quits.
  std::shared_ptr<WindowShell> shell = makeShell(ready);
  shellMade.set_value(shell.get());
  auto ran = shell->run({.beforeClose = [&] { return ready.get()->beforeClose(); }});
  // A window that failed or closed early: the App's start still decides the outcome first.
  builder.join();
  if (!ran) return fatal("Error: " + ran.error().message());

  // 8. A normal end.
  (void)ready.get()->database()->Close();
  return 0;
}

}  // namespace morvek::app
