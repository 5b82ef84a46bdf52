// morvek-smoke: the desktop program for the smoke test, which starts one tracked background
// process (`sleep`) through the App's executor before the page's first call is answered and
// writes its process id to $MORVEK_SMOKE_PIDFILE. Closing the window must stop it.
#include <glib.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "core/startup.hpp"
#include "executor/executor.hpp"
#include "shell/gtk/desktop_window.hpp"
#include "support/environment.hpp"

int main() {
  g_set_prgname("morvek");
  const std::optional<std::string> pidFile = morvek::base::environment::get("MORVEK_SMOKE_PIDFILE");
  if (!pidFile) return 2;
  const std::string command = "echo $$ > '" + *pidFile + "' && exec sleep 600";
  return morvek::app::runProgram(morvek::app::makeDesktopWindow, [&](morvek::app::App& app) {
    auto started =
        app.executor()->Execute(morvek::base::CancelToken(), command,
                                {.Mode = morvek::tasks::ExecMode::Background, .StepName = "smoke"});
    if (!started) std::abort();
  });
}
