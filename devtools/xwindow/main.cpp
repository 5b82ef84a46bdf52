// morvek-xwindow: finds, closes and photographs windows on an X display, for the desktop
// smoke test and for running the program under Xvfb, where there is no window manager.
//
//   morvek-xwindow wait TITLE [--timeout SECONDS]    prints the window id (hex) once mapped;
//                                                     30 s unless told otherwise
//   morvek-xwindow close TITLE                        sends WM_DELETE_WINDOW, as a window
//                                                     manager's close button does
//   morvek-xwindow screenshot FILE.png [--window TITLE]
//                                                     prints "WIDTHxHEIGHT colours=N"
//
// Exit status: 0 done, 1 no such window (or timeout, or the capture failed), 2 bad usage or
// no display.
#include <fmt/core.h>

#include <charconv>
#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "screenshot.hpp"
#include "support/environment.hpp"
#include "x_display.hpp"

namespace {

using morvek::xwindow::XDisplay;

constexpr double kDefaultTimeoutSeconds = 30.0;
// Also bounds how late `wait` notices a new window: about a tenth of a second plus the time of one
// search.
constexpr auto kPollInterval = std::chrono::milliseconds(100);

constexpr std::string_view kUsage =
    "usage: morvek-xwindow wait TITLE [--timeout SECONDS (default 30)]\n"
    "       morvek-xwindow close TITLE\n"
    "       morvek-xwindow screenshot FILE.png [--window TITLE]\n";

// The options stay empty when not given, which lets main tell a default from a value and refuse an
// option that does not belong to the command.
struct Arguments {
  std::vector<std::string> positional;
  std::optional<std::string> timeout;
  std::optional<std::string> window;
};

// Options may stand anywhere, and the argument after one is its value whatever it looks like.
// "wait Editor --timeout 5" gives the positionals "wait" and "Editor" and the timeout "5". A
// repeated option keeps its last value; an unknown one counts as a positional.
std::optional<Arguments> parseArguments(std::span<char*> args) {
  Arguments parsed;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    std::optional<std::string>* option = nullptr;
    if (arg == "--timeout") option = &parsed.timeout;
    if (arg == "--window") option = &parsed.window;
    if (option != nullptr) {
      // An option in last place has no value to take.
      if (i + 1 >= args.size()) return std::nullopt;
      *option = args[++i];
    } else {
      parsed.positional.emplace_back(arg);
    }
  }
  return parsed;
}

// Accepts a plain non-negative decimal number, independent of the locale. The whole text must be
// used up: "2.5" gives 2.5, while "5s" stops at the "s" and is refused.
std::optional<double> parseSeconds(const std::string& text) {
  double seconds = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  // Written as !(seconds >= 0) rather than seconds < 0 so that NaN, for which every comparison is
  // false, is refused too.
  if (error != std::errc{} || end != text.data() + text.size() || !(seconds >= 0)) {
    return std::nullopt;
  }
  return seconds;
}

// Returns the exit status so that main can report and leave in one statement.
int usageError(std::string_view message) {
  fmt::print(stderr, "morvek-xwindow: {}\n{}", message, kUsage);
  return 2;
}

// Searches before looking at the clock, so a timeout of 0 still gets one try. With 0.25 s and
// quick searches, the tries come at about 0, 100, 200 and 300 ms, the last one just past the
// deadline.
int waitFor(const XDisplay& display, const std::string& title, double timeout_seconds) {
  // The steady clock keeps the wait unaffected by changes to the system time. The cast is needed
  // because fractional seconds do not convert implicitly to the clock's whole ticks.
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double>(timeout_seconds));
  while (true) {
    if (auto window = display.findByTitle(title)) {
      // Only the id goes to standard output, so a script can capture it; messages go to stderr.
      fmt::print("0x{:x}\n", *window);
      return 0;
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(kPollInterval);
  }
  fmt::print(stderr, "morvek-xwindow: no window titled \"{}\" appeared within {} s\n", title,
             timeout_seconds);
  return 1;
}

int closeWindow(const XDisplay& display, const std::string& title) {
  const auto window = display.findByTitle(title);
  if (!window) {
    fmt::print(stderr, "morvek-xwindow: no window titled \"{}\"\n", title);
    return 1;
  }
  // The message is sent either way, so the result is 0 even after this warning: it means "asked to
  // close", not "closed".
  if (!display.sendDeleteWindow(*window)) {
    // A window manager would kill such a client instead; say so, since it will likely not close.
    fmt::print(stderr, "morvek-xwindow: window 0x{:x} does not take WM_DELETE_WINDOW\n", *window);
  }
  return 0;
}

int screenshot(const XDisplay& display, const std::string& path,
               const std::optional<std::string>& title) {
  using namespace morvek::xwindow;
  std::optional<Area> area;
  if (title) {
    const auto window = display.findByTitle(*title);
    if (!window) {
      fmt::print(stderr, "morvek-xwindow: no window titled \"{}\"\n", *title);
      return 1;
    }
    // The window was viewable when found, but may have gone since or lie outside the screen.
    area = screenArea(display.get(), *window);
    if (!area) {
      fmt::print(stderr, "morvek-xwindow: window \"{}\" is not on the screen\n", *title);
      return 1;
    }
  } else {
    // Without a title, the picture covers the whole default screen, the one whose root capture()
    // reads.
    Screen* screen = DefaultScreenOfDisplay(display.get());
    area = Area{0, 0, WidthOfScreen(screen), HeightOfScreen(screen)};
  }
  const auto image = capture(display.get(), *area);
  if (!image) {
    fmt::print(stderr, "morvek-xwindow: cannot read the screen's pixels\n");
    return 1;
  }
  if (auto error = writePng(*image, path)) {
    fmt::print(stderr, "morvek-xwindow: cannot write {}: {}\n", path, *error);
    return 1;
  }
  // Printed only once the PNG is written. A count of 1 means that every pixel has the same colour,
  // as in a blank picture.
  fmt::print("{}x{} colours={}\n", image->width, image->height, countColours(*image));
  return 0;
}

}  // namespace

// Checks the whole command line before opening the display, so bad usage is reported as such even
// where no X server runs.
int main(int argc, char** argv) {
  // Drops the program's own name, so positional[0] is the command.
  const auto arguments = parseArguments(std::span(argv, static_cast<std::size_t>(argc)).subspan(1));
  if (!arguments || arguments->positional.size() != 2) return usageError("bad arguments");
  const std::string& command = arguments->positional[0];
  const std::string& operand = arguments->positional[1];

  // Holds a value by the time waitFor dereferences it: either this default or a parsed number,
  // since a failed parse returns first.
  std::optional<double> timeout = kDefaultTimeoutSeconds;
  if (arguments->timeout) {
    if (command != "wait") return usageError("--timeout belongs to wait");
    timeout = parseSeconds(*arguments->timeout);
    if (!timeout) return usageError("--timeout needs a number of seconds");
  }
  if (arguments->window && command != "screenshot") {
    return usageError("--window belongs to screenshot");
  }
  if (command != "wait" && command != "close" && command != "screenshot") {
    return usageError(fmt::format("unknown command \"{}\"", command));
  }

  const auto display = XDisplay::open();
  if (!display) {
    const std::string name = morvek::base::environment::get("DISPLAY").value_or("");
    fmt::print(stderr, "morvek-xwindow: cannot open display \"{}\"\n", name);
    return 2;
  }
  if (command == "wait") return waitFor(*display, operand, *timeout);
  if (command == "close") return closeWindow(*display, operand);
  // The check above leaves "screenshot" as the one command that can get here.
  return screenshot(*display, operand, arguments->window);
}
