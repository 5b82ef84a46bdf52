#pragma once

#include <memory>

#include "core/app.hpp"
#include "core/window.hpp"

namespace morvek::app {

// The program's window around `app`, set up as the program runs it: the embedded page, its
// storage beside the store, developer tools only in debug builds. It may open before the App
// is built.
std::shared_ptr<WindowShell> makeDesktopWindow(AppFuture app);

}  // namespace morvek::app
