// Screen captures: what is on the screen inside a rectangle, as 24-bit RGB, written as PNG.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace morvek::xwindow {

struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;  // 0x00RRGGBB, row by row
};

// The on-screen area of `window` in root coordinates, clipped to the screen; nullopt when
// the window is gone or lies wholly off screen.
struct Area {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};
std::optional<Area> screenArea(Display* display, Window window);

// Reads the root window's pixels inside `area`: what the screen shows there, windows
// included. Nullopt when the server refuses.
std::optional<Image> capture(Display* display, const Area& area);

std::size_t countColours(const Image& image);

// Writes `image` as an RGB PNG; an error message on failure.
std::optional<std::string> writePng(const Image& image, const std::string& path);

}  // namespace morvek::xwindow
