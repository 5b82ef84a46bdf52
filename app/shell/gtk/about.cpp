/*
 * Finds the PNG icon among the embedded files and decodes it in memory, logging a warning when
 * that fails.
 */
#include "shell/gtk/about.hpp"

#include "log/log.hpp"

namespace morvek::app {

GdkPixbuf* loadAppIcon(int size) {
  for (const EmbeddedFile& file : resourceFiles()) {
    if (file.path != kIconFile) continue;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (size > 0) gdk_pixbuf_loader_set_size(loader, size, size);
    GError* error = nullptr;
    GdkPixbuf* icon = nullptr;
    if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(file.bytes.data()),
                                file.bytes.size(), &error) &&
        gdk_pixbuf_loader_close(loader, &error)) {
      // The loader owns the image; this extra reference keeps it alive after the loader is
      // released, and the caller must drop it.
      icon = GDK_PIXBUF(g_object_ref(gdk_pixbuf_loader_get_pixbuf(loader)));
    } else {
      log::Warn("the application icon cannot be decoded",
                {{"error", error != nullptr ? error->message : "unknown"}});
      g_clear_error(&error);
      // A loader must be closed before its last reference goes, even after a failed write.
      gdk_pixbuf_loader_close(loader, nullptr);
    }
    g_object_unref(loader);
    return icon;
  }
  return nullptr;
}

}  // namespace morvek::app
