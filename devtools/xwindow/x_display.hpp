// A connection to an X server and the few window look-ups the desktop smoke test needs.
#pragma once

#include <X11/Xlib.h>

#include <optional>
#include <string>

namespace morvek::xwindow {

// Owns one Display connection. Errors of requests on windows that vanish while we look at
// them (BadWindow during a tree walk) are expected and must not end the program, so the
// connection swallows X protocol errors; callers check return values instead.
class XDisplay {
 public:
  // Opens DISPLAY from the environment; nullopt when that fails.
  static std::optional<XDisplay> open();

  XDisplay(XDisplay&& other) noexcept : display_(other.display_) { other.display_ = nullptr; }
  XDisplay& operator=(XDisplay&&) = delete;
  XDisplay(const XDisplay&) = delete;
  ~XDisplay();

  Display* get() const { return display_; }
  Window root() const { return DefaultRootWindow(display_); }

  // The first viewable window, searched depth-first from the root and topmost first, whose
  // _NET_WM_NAME (UTF-8) or WM_NAME equals `title` exactly.
  std::optional<Window> findByTitle(const std::string& title) const;

  // Asks the window to close as a window manager does when the user clicks its close
  // button: a WM_PROTOCOLS client message carrying WM_DELETE_WINDOW. Returns false when
  // the window does not list WM_DELETE_WINDOW in its WM_PROTOCOLS (the message is sent
  // anyway).
  bool sendDeleteWindow(Window window) const;

 private:
  explicit XDisplay(Display* display) : display_(display) {}
  Display* display_;
};

}  // namespace morvek::xwindow
