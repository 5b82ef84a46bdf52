#pragma once

#include <gtk/gtk.h>

namespace morvek::app {

// Gives `window` the application icon, decoded on a worker thread and set on the main thread
// once ready (decoding the full-size image takes a while). Call on the main thread.
void setWindowIconInBackground(GtkWindow* window);

}  // namespace morvek::app
