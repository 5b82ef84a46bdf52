/*
 * Turns a rectangle of an X screen into a PNG file and a count of its colours. screenArea clips a
 * window's rectangle to the screen, capture copies those pixels from the root window into an
 * Image, and writePng and countColours work from that Image without the X server. Clipping comes
 * first because XGetImage refuses a rectangle that reaches beyond the root window. An empty result
 * means failure in the first two functions, but success in writePng.
 */
#include "screenshot.hpp"

#include <X11/Xutil.h>
#include <cairo.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>

namespace morvek::xwindow {
namespace {

// One colour channel of a TrueColor/DirectColor pixel, scaled to 8 bits whatever the
// channel's width (depth 16 has 5- and 6-bit channels).
struct Channel {
  // For a mask of 0xF800, shift is 11 and bits is 5.
  unsigned long mask;
  int shift;
  int bits;

  // A zero mask gets shift 0, because countr_zero would return the full width of the type and
  // shifting by that is undefined.
  explicit Channel(unsigned long channel_mask)
      : mask(channel_mask),
        shift(channel_mask == 0 ? 0 : std::countr_zero(channel_mask)),
        bits(std::popcount(channel_mask)) {}

  // Wide channels drop their low bits: 10-bit 1023 becomes 255. Narrow ones are scaled with
  // rounding: 5-bit 16 gives (16 * 255 + 15) / 31 = 132, and 31 gives 255. The mask must not be
  // zero, or `max` would be 0 and the division fail; capture() checks that first.
  std::uint32_t value(unsigned long pixel) const {
    const unsigned long raw = (pixel & mask) >> shift;
    if (bits >= 8) return static_cast<std::uint32_t>(raw >> (bits - 8));
    const unsigned long max = (1UL << bits) - 1;
    return static_cast<std::uint32_t>((raw * 255 + max / 2) / max);
  }
};

// XDestroyImage frees the pixel data along with the structure.
struct ImageDeleter {
  void operator()(XImage* image) const { XDestroyImage(image); }
};

}  // namespace

std::optional<Area> screenArea(Display* display, Window window) {
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(display, window, &attributes) == 0) return std::nullopt;
  int x = 0;
  int y = 0;
  Window child = None;
  // The attributes give a position relative to the parent, which may be a window manager's frame,
  // so the window's own corner is translated to root coordinates.
  if (!XTranslateCoordinates(display, window, attributes.root, 0, 0, &x, &y, &child)) {
    return std::nullopt;
  }
  const Screen* screen = attributes.screen;
  // A window at x = -20 with width 100 gets left 0 and right 80, so an area 80 wide.
  const int left = std::max(x, 0);
  const int top = std::max(y, 0);
  const int right = std::min(x + attributes.width, WidthOfScreen(screen));
  const int bottom = std::min(y + attributes.height, HeightOfScreen(screen));
  if (right <= left || bottom <= top) return std::nullopt;
  return Area{left, top, right - left, bottom - top};
}

std::optional<Image> capture(Display* display, const Area& area) {
  // Reading from the root rather than the window itself gives what the user sees, child
  // windows and overlapping windows included, and never fails for a partly hidden window.
  std::unique_ptr<XImage, ImageDeleter> ximage(XGetImage(
      display, DefaultRootWindow(display), area.x, area.y, static_cast<unsigned>(area.width),
      static_cast<unsigned>(area.height), AllPlanes, ZPixmap));
  if (ximage == nullptr) return std::nullopt;
  if (ximage->red_mask == 0 || ximage->green_mask == 0 || ximage->blue_mask == 0) {
    return std::nullopt;  // A palette visual; Xvfb and every desktop today are TrueColor.
  }
  const Channel red(ximage->red_mask);
  const Channel green(ximage->green_mask);
  const Channel blue(ximage->blue_mask);

  Image image{area.width, area.height, {}};
  image.pixels.resize(static_cast<std::size_t>(area.width) * area.height);
  for (int y = 0; y < area.height; ++y) {
    for (int x = 0; x < area.width; ++x) {
      // XGetPixel deals with the image's depth and byte order, so the masks apply directly to its
      // result.
      const unsigned long pixel = XGetPixel(ximage.get(), x, y);
      image.pixels[static_cast<std::size_t>(y) * area.width + x] =
          red.value(pixel) << 16 | green.value(pixel) << 8 | blue.value(pixel);
    }
  }
  return image;
}

// Sorts a copy, because std::unique drops only neighbouring repeats: {3, 1, 3} becomes {1, 3, 3}
// and counts as 2.
std::size_t countColours(const Image& image) {
  std::vector<std::uint32_t> colours = image.pixels;
  std::sort(colours.begin(), colours.end());
  return static_cast<std::size_t>(std::unique(colours.begin(), colours.end()) - colours.begin());
}

std::optional<std::string> writePng(const Image& image, const std::string& path) {
  std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface(
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, image.width, image.height),
      cairo_surface_destroy);
  // Cairo reports a failed creation through an error surface, not a null pointer, so the status is
  // what has to be checked.
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
    return cairo_status_to_string(cairo_surface_status(surface.get()));
  }
  // Direct access to the pixels must sit between this flush and the mark_dirty call below, which
  // tells cairo that they changed.
  cairo_surface_flush(surface.get());
  unsigned char* data = cairo_image_surface_get_data(surface.get());
  const int stride = cairo_image_surface_get_stride(surface.get());
  // CAIRO_FORMAT_RGB24 is a native-endian 32-bit word 0x??RRGGBB: our own pixel layout.
  for (int y = 0; y < image.height; ++y) {
    // Copied row by row because cairo chooses the stride, which may exceed width * 4 bytes.
    std::memcpy(data + static_cast<std::ptrdiff_t>(y) * stride,
                image.pixels.data() + static_cast<std::size_t>(y) * image.width,
                static_cast<std::size_t>(image.width) * sizeof(std::uint32_t));
  }
  cairo_surface_mark_dirty(surface.get());
  const cairo_status_t status = cairo_surface_write_to_png(surface.get(), path.c_str());
  if (status != CAIRO_STATUS_SUCCESS) return cairo_status_to_string(status);
  return std::nullopt;
}

}  // namespace morvek::xwindow
