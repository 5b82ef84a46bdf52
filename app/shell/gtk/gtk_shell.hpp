#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>

#include "core/window.hpp"
#include "executor/host.hpp"
#include "shell/gtk/bridge_channel.hpp"
#include "shell/gtk/crash_limit.hpp"
#include "shell/gtk/navigation_policy.hpp"
#include "shell/gtk/page_scheme.hpp"

namespace morvek::app {

// How the desktop window is set up. The defaults are the program's; tests replace the page,
// the navigation rule or the host.
struct WindowOptions {
  std::string title = "Morvek Beta";
  int width = 1200;
  int height = 800;
  PageSource page;
  std::string startURI = "morvek://app/";
  std::function<NavigationVerdict(const NavigationRequest&)> navigationRule = decideNavigation;
  // Where the page's storage lives (the theme choice survives restarts); empty: nothing is
  // kept after the window closes.
  std::string dataDirectory;
  // The web inspector and the context menu; off in release builds.
  bool developerTools = false;
  std::shared_ptr<tasks::Host> host = tasks::defaultHost();  // opens URLs
};

// The desktop window: GTK 3 with a WebKitGTK view that shows the embedded page and carries
// its calls to the App. Must be run on the thread that initialises GTK.
class GtkShell final : public WindowShell {
 public:
  GtkShell(std::shared_ptr<App> app, WindowOptions options = {});
  // The window opens and its page loads while start-up still builds the App; the page's
  // calls wait for it.
  GtkShell(AppFuture app, WindowOptions options = {});
  ~GtkShell() override;

  void emit(const std::string& event, const nlohmann::ordered_json& payload) override;
  void openURL(const std::string& url) override;
  // Shows a modal folder chooser; called from an operation's thread, it waits for the
  // answer. On the main thread it would deadlock and fails instead.
  base::Result<std::optional<std::string>> chooseDirectory(const std::string& title) override;
  void raiseWindow() override;
  // Opens the window and runs GTK's main loop until the window has closed. SIGINT and SIGTERM
  // close the window as the close button does.
  base::Result<void> run(const Hooks& hooks) override;

  // The window and its view while run() runs (main thread only); for tests.
  GtkWindow* window() const { return window_; }
  WebKitWebView* view() const { return view_; }

 private:
  static gboolean onDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer self);
  static gboolean onDeleteEvent(GtkWidget* window, GdkEvent* event, gpointer self);
  // Sets the window's icon, decoded off the main thread; once, after start-up.
  void startWindowIcon();
  static void onWebProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                     gpointer self);

  WindowOptions options_;
  BridgeChannel channel_;
  const Hooks* hooks_ = nullptr;  // during run()
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  CrashLimit crashes_;        // main thread only
  bool iconStarted_ = false;  // main thread only
  guint iconFallback_ = 0;    // the timer that sets the icon if the page never calls
};

}  // namespace morvek::app
