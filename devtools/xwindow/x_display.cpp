/*
 * Finds a window by its title and asks it to close, over one Xlib connection held by XDisplay.
 * open() connects and installs the error handlers, findByTitle walks the window tree down from the
 * root and compares titles, and sendDeleteWindow posts the close message. Other programs can
 * destroy their windows between any two calls, so the walk relies on the handler that ignores
 * protocol errors: the failed call then returns a status, which the helpers treat as "no match".
 */
#include "x_display.hpp"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace morvek::xwindow {
namespace {

// Xlib's default handler would print the error and end the process, for instance when a window
// vanishes during a search. Xlib ignores the returned value.
int ignoreXError(Display*, XErrorEvent*) {
  return 0;
}

// Xlib ends the process when the server goes away; this says why, with the status that
// means "no display" rather than "no such window".
int lostConnection(Display*) {
  std::fputs("morvek-xwindow: lost the connection to the X server\n", stderr);
  std::exit(2);
}

// Memory handed out by Xlib must go back through XFree, not delete.
struct XFreeDeleter {
  void operator()(void* data) const {
    if (data != nullptr) XFree(data);
  }
};
template <typename T>
using XPtr = std::unique_ptr<T, XFreeDeleter>;

// Latin-1 codes equal the first 256 Unicode code points, so a byte from 0x80 up becomes two: 0xE9
// gives 0xC3 0xA9.
std::string latin1ToUtf8(const unsigned char* text, std::size_t length) {
  std::string out;
  out.reserve(length);
  for (std::size_t i = 0; i < length; ++i) {
    const unsigned char c = text[i];
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

std::optional<std::string> netWmName(Display* display, Window window) {
  const Atom net_wm_name = XInternAtom(display, "_NET_WM_NAME", False);
  const Atom utf8_string = XInternAtom(display, "UTF8_STRING", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long remaining = 0;
  unsigned char* raw = nullptr;
  // The length is counted in 32-bit units, so 4096 reads at most 16384 bytes of title.
  if (XGetWindowProperty(display, window, net_wm_name, 0, 4096, False, utf8_string, &type, &format,
                         &count, &remaining, &raw) != Success) {
    return std::nullopt;
  }
  // Takes ownership before the checks, so the early return frees the buffer as well.
  XPtr<unsigned char> data(raw);
  // A window without the property reports type None and drops out here.
  if (type != utf8_string || format != 8 || data == nullptr) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(data.get()), count);
}

std::optional<std::string> wmName(Display* display, Window window) {
  XTextProperty property{};
  if (XGetWMName(display, window, &property) == 0 || property.value == nullptr) {
    return std::nullopt;
  }
  XPtr<unsigned char> value(property.value);
  if (property.format != 8) return std::nullopt;
  if (property.encoding == XA_STRING) return latin1ToUtf8(value.get(), property.nitems);
  if (property.encoding == XInternAtom(display, "UTF8_STRING", False)) {
    return std::string(reinterpret_cast<const char*>(value.get()), property.nitems);
  }
  // COMPOUND_TEXT and the like: let Xlib convert.
  char** list = nullptr;
  int count = 0;
  // A negative result is an error; a positive one counts characters that could not be converted,
  // and such a text is still used.
  if (Xutf8TextPropertyToTextList(display, &property, &list, &count) < Success || count < 1) {
    return std::nullopt;
  }
  // Copies the first string before the list that owns it is freed.
  std::string text = list[0];
  XFreeStringList(list);
  return text;
}

// IsViewable requires the window and all its ancestors to be mapped. A window that has gone counts
// as not viewable.
bool isViewable(Display* display, Window window) {
  XWindowAttributes attributes{};
  return XGetWindowAttributes(display, window, &attributes) != 0 &&
         attributes.map_state == IsViewable;
}

// The match is exact and either property may supply it. An unreadable title is an empty optional,
// which equals no string, not even an empty one.
bool hasTitle(Display* display, Window window, const std::string& title) {
  if (netWmName(display, window) == title) return true;
  return wmName(display, window) == title;
}

// Goes depth first: a child is tested before its descendants, and its whole subtree before the
// sibling below it. `parent` itself is not tested, so the root window is never a result.
std::optional<Window> search(Display* display, Window parent, const std::string& title) {
  Window root_return = None;
  Window parent_return = None;
  Window* raw_children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(display, parent, &root_return, &parent_return, &raw_children, &count) == 0) {
    return std::nullopt;  // The window went away while we walked.
  }
  XPtr<Window> children(raw_children);
  // XQueryTree lists children bottom to top; the topmost match is the one a user sees.
  for (unsigned int i = count; i-- > 0;) {
    // For a count of 3, i takes the values 2, 1, 0; a count of 0 skips the loop, so a null list is
    // not read.
    const Window child = children.get()[i];
    // Descendants of an unviewable window are never viewable, so skip its subtree.
    if (!isViewable(display, child)) continue;
    if (hasTitle(display, child, title)) return child;
    if (auto found = search(display, child, title)) return found;
  }
  return std::nullopt;
}

}  // namespace

std::optional<XDisplay> XDisplay::open() {
  // A null name makes Xlib use the DISPLAY environment variable.
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return std::nullopt;
  // Both handlers apply to the whole process, not just to this connection.
  XSetErrorHandler(ignoreXError);
  XSetIOErrorHandler(lostConnection);
  return XDisplay(display);
}

XDisplay::~XDisplay() {
  if (display_ != nullptr) XCloseDisplay(display_);
}

std::optional<Window> XDisplay::findByTitle(const std::string& title) const {
  return search(display_, root(), title);
}

// Sends the message whether or not the window lists WM_DELETE_WINDOW among its protocols; the
// result says only whether it does, not whether the window closed.
bool XDisplay::sendDeleteWindow(Window window) const {
  const Atom wm_protocols = XInternAtom(display_, "WM_PROTOCOLS", False);
  const Atom wm_delete_window = XInternAtom(display_, "WM_DELETE_WINDOW", False);

  bool listed = false;
  Atom* raw_protocols = nullptr;
  int count = 0;
  if (XGetWMProtocols(display_, window, &raw_protocols, &count) != 0) {
    XPtr<Atom> protocols(raw_protocols);
    for (int i = 0; i < count; ++i) listed = listed || protocols.get()[i] == wm_delete_window;
  }

  // The layout that clients expect for a WM_PROTOCOLS message: 32-bit items, the protocol's atom
  // first, then a timestamp.
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = wm_protocols;
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(wm_delete_window);
  event.xclient.data.l[1] = CurrentTime;
  // With an empty event mask, the server delivers the event to the client that created the window.
  XSendEvent(display_, window, False, NoEventMask, &event);
  // Flushes the request and waits until the server has processed it, so the message does not
  // linger in Xlib's output buffer.
  XSync(display_, False);
  return listed;
}

}  // namespace morvek::xwindow
