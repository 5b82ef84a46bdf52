#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "support/error.hpp"

namespace morvek::app {

// What the operations need from the window they run in. The desktop window (GTK and
// WebKitGTK) and the development bridge (HTTP) implement it; the core only knows this.
class Window {
 public:
  virtual ~Window() = default;

  // Pushes a named event with one JSON payload (null for none) to the page. Callable
  // from any thread; events of one sender arrive in order.
  virtual void emit(const std::string& event, const nlohmann::ordered_json& payload) = 0;
  // Opens a URL (or a deep link) in the system's handler, such as the browser.
  virtual void openURL(const std::string& url) = 0;
  // The system's folder chooser: a directory, none when the user cancelled, or an error.
  virtual base::Result<std::optional<std::string>> chooseDirectory(const std::string& title) = 0;
  // Un-minimises the window and brings it to the front.
  virtual void raiseWindow() = 0;
};

// A window that also owns the main loop: what start-up hands the App to.
class WindowShell : public Window {
 public:
  struct Hooks {
    std::function<void()> onStartup;    // before the page can call anything
    std::function<bool()> beforeClose;  // true keeps the window open
  };
  // Runs until the application quits.
  virtual base::Result<void> run(const Hooks& hooks) = 0;
};

}  // namespace morvek::app
