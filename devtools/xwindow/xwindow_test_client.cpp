// A minimal X client for the morvek-xwindow test: maps one window filled with one colour and
// exits 0 when it is asked to close through WM_DELETE_WINDOW.
//
//   xwindow_test_client TITLE #RRGGBB X Y [--wm-name-only | --unmapped]
//
// The title goes into _NET_WM_NAME (UTF-8) with a different WM_NAME, so a match proves the
// UTF-8 property was read; with --wm-name-only it goes into WM_NAME alone. The client prints
// "mapped" once the window is on screen; with --unmapped it never maps the window and prints
// "created" once the server has it.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  const std::string option = argc == 6 ? argv[5] : "";
  if ((argc != 5 && argc != 6) ||
      (argc == 6 && option != "--wm-name-only" && option != "--unmapped")) {
    std::fputs("usage: xwindow_test_client TITLE #RRGGBB X Y [--wm-name-only | --unmapped]\n",
               stderr);
    return 2;
  }
  const std::string title = argv[1];
  const bool wm_name_only = option == "--wm-name-only";
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fputs("xwindow_test_client: cannot open the display\n", stderr);
    return 2;
  }
  const int screen = DefaultScreen(display);

  XColor colour{};
  if (XParseColor(display, DefaultColormap(display, screen), argv[2], &colour) == 0 ||
      XAllocColor(display, DefaultColormap(display, screen), &colour) == 0) {
    std::fprintf(stderr, "xwindow_test_client: bad colour %s\n", argv[2]);
    return 2;
  }
  const Window window =
      XCreateSimpleWindow(display, RootWindow(display, screen), std::atoi(argv[3]),
                          std::atoi(argv[4]), 320, 240, 0, colour.pixel, colour.pixel);

  if (wm_name_only) {
    XStoreName(display, window, title.c_str());
  } else {
    XStoreName(display, window, "xwindow test client");
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False),
                    XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title.data()),
                    static_cast<int>(title.size()));
  }
  Atom wm_delete_window = XInternAtom(display, "WM_DELETE_WINDOW", False);
  XSetWMProtocols(display, window, &wm_delete_window, 1);

  XSelectInput(display, window, StructureNotifyMask);
  if (option == "--unmapped") {
    XSync(display, False);
    std::puts("created");
    std::fflush(stdout);
  } else {
    XMapWindow(display, window);
  }
  while (true) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == MapNotify) {
      std::puts("mapped");
      std::fflush(stdout);
    } else if (event.type == ClientMessage &&
               static_cast<Atom>(event.xclient.data.l[0]) == wm_delete_window) {
      XDestroyWindow(display, window);
      XCloseDisplay(display);
      return 0;
    }
  }
}
