#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <span>
#include <string_view>

#include "shell/page/embedded_file.hpp"

namespace morvek::app {

// What the program says about itself. A GTK window without a menu has no About entry, so
// the texts and the icon are kept here for the window, the desktop entry and packaging.
inline constexpr std::string_view kAboutTitle = "Morvek Beta";
inline constexpr std::string_view kAboutMessage = "Beta — made by Morvek, 2026";
inline constexpr std::string_view kIconFile = "morvek-icon-1024.png";  // 1024 × 1024

// The files of app/resources (the icon, the desktop entry), built into the program.
// Defined by the source that cmake/embed_files.cmake generates at build time.
std::span<const EmbeddedFile> resourceFiles();

// The application icon as an image (a new reference), or null when it cannot be decoded;
// scaled to `size` × `size` pixels when given.
GdkPixbuf* loadAppIcon(int size = 0);

}  // namespace morvek::app
