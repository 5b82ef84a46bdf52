#include "shell/gtk/window_icon.hpp"

#include <gdk/gdkx.h>
#include <malloc.h>

#include <vector>

#include "shell/gtk/about.hpp"

namespace morvek::app {
namespace {

// Window managers show a window's icon small; at its full 1024 pixels it would take 4 MiB in
// the program and twice that on its way to the X server.
constexpr int kWindowIconSize = 256;

// The _NET_WM_ICON value: width, height, then the pixels row by row as non-premultiplied
// ARGB, one per element (Xlib takes a long per 32-bit item).
std::vector<gulong> netWmIcon(GdkPixbuf* icon) {
  const int width = gdk_pixbuf_get_width(icon);
  const int height = gdk_pixbuf_get_height(icon);
  const int channels = gdk_pixbuf_get_n_channels(icon);
  const bool alpha = gdk_pixbuf_get_has_alpha(icon) != FALSE;
  const int stride = gdk_pixbuf_get_rowstride(icon);
  const guchar* pixels = gdk_pixbuf_read_pixels(icon);
  std::vector<gulong> value;
  value.reserve(2 + static_cast<size_t>(width) * height);
  value.push_back(static_cast<gulong>(width));
  value.push_back(static_cast<gulong>(height));
  for (int y = 0; y < height; ++y) {
    const guchar* p = pixels + static_cast<ptrdiff_t>(y) * stride;
    for (int x = 0; x < width; ++x, p += channels) {
      const gulong a = alpha ? p[3] : 0xff;
      value.push_back(a << 24 | gulong{p[0]} << 16 | gulong{p[1]} << 8 | p[2]);
    }
  }
  return value;
}

// Sets `icon` as the window's icon: on X11 only the window manager's icon property, elsewhere
// through GTK.
void setWindowIcon(GtkWindow* window, GdkPixbuf* icon) {
  GdkWindow* gdkWindow = gtk_widget_get_window(GTK_WIDGET(window));
  // gtk_window_set_icon would also draw the icon into an X pixmap for window managers that
  // predate the icon property. That upload goes through the X server's shared memory, where
  // it pushed the window's next full repaint into untouched pages: 1.9 MiB more for as long
  // as the program runs (bench/window_startup.py).
  if (gdkWindow == nullptr || !GDK_IS_X11_DISPLAY(gdk_window_get_display(gdkWindow))) {
    gtk_window_set_icon(window, icon);
    return;
  }
  const std::vector<gulong> value = netWmIcon(icon);
  gdk_property_change(gdkWindow, gdk_atom_intern_static_string("_NET_WM_ICON"),
                      gdk_atom_intern_static_string("CARDINAL"), 32, GDK_PROP_MODE_REPLACE,
                      reinterpret_cast<const guchar*>(value.data()),
                      static_cast<int>(value.size()));
}

}  // namespace

void setWindowIconInBackground(GtkWindow* window) {
  GTask* task = g_task_new(
      window, nullptr,
      +[](GObject* window, GAsyncResult* result, gpointer) {
        auto* icon = static_cast<GdkPixbuf*>(g_task_propagate_pointer(G_TASK(result), nullptr));
        if (icon == nullptr) return;
        setWindowIcon(GTK_WINDOW(window), icon);
        g_object_unref(icon);
        // Start-up is over: the room its threads' heaps kept after use (the decoder's, the
        // start-up thread's), about 2 MiB, goes back to the system.
        malloc_trim(0);
      },
      nullptr);
  g_task_run_in_thread(
      task, +[](GTask* task, gpointer, gpointer, GCancellable*) {
        g_task_return_pointer(task, loadAppIcon(kWindowIconSize), g_object_unref);
      });
  g_object_unref(task);
}

}  // namespace morvek::app
