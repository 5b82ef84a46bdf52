#pragma once

#include <glib.h>

#include <functional>
#include <utility>

namespace morvek::app {

// Runs `action` on the thread that runs the default main context (GTK's main loop) at one
// of its next turns; callable from any thread, that one included. Actions keep the order in
// which they were queued. Nothing runs before the loop turns or after it has stopped.
//
// A queued source rather than g_main_context_invoke, which runs the action at once on the
// calling thread whenever no loop owns the context (before gtk_main starts, for example).
inline void runOnMainThread(std::function<void()> action) {
  using Action = std::function<void()>;
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(
      source,
      [](gpointer data) -> gboolean {
        (*static_cast<Action*>(data))();
        return G_SOURCE_REMOVE;
      },
      new Action(std::move(action)), [](gpointer data) { delete static_cast<Action*>(data); });
  g_source_attach(source, nullptr);
  g_source_unref(source);
}

}  // namespace morvek::app
