// morvek: the desktop program. Start-up, then the window until it closes.
#include <glib.h>

#include "core/startup.hpp"
#include "shell/gtk/desktop_window.hpp"

int main() {
  // The program name matches the desktop entry, so that desktops group the window with it.
  g_set_prgname("morvek");
  g_set_application_name("Morvek Beta");
  return morvek::app::runProgram(morvek::app::makeDesktopWindow);
}
