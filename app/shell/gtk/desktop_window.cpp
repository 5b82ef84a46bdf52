#include "shell/gtk/desktop_window.hpp"

#include "core/startup.hpp"
#include "shell/gtk/gtk_shell.hpp"

namespace morvek::app {

std::shared_ptr<WindowShell> makeDesktopWindow(AppFuture app) {
  WindowOptions options;
  // The page's own storage (its theme choice) lives beside the store.
  if (auto configDir = userConfigDir()) options.dataDirectory = *configDir + "/morvek/web";
#ifndef NDEBUG
  options.developerTools = true;
#endif
  return std::make_shared<GtkShell>(std::move(app), std::move(options));
}

}  // namespace morvek::app
