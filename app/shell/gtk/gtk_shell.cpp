/*
 * Runs one GTK window around a WebKit view and serves requests that may come from other threads.
 * run() builds the web context, settings, window and view, connects the signals, calls the startup
 * hook, starts the load and then blocks in gtk_main() until the window's destroy signal quits the
 * loop. Static handlers get the shell as their data pointer and decide on navigations, page deaths
 * and closing. chooseDirectory() and raiseWindow() post their GTK work to the main thread and test
 * window_ there, since run() clears it at the end.
 */
#include "shell/gtk/gtk_shell.hpp"

#include <glib-unix.h>
#include <signal.h>

#include <future>

#include "log/log.hpp"
#include "shell/gtk/main_thread.hpp"
#include "shell/gtk/window_icon.hpp"

namespace morvek::app {
namespace {

constexpr guint kIconFallbackSeconds = 3;

// The scheme and host of a URI, for logs: paths and queries may carry tokens.
std::string originOf(const std::string& uri) {
  const auto schemeEnd = uri.find("://");
  if (schemeEnd == std::string::npos) return uri.substr(0, uri.find(':'));
  const auto hostEnd = uri.find_first_of("/?#", schemeEnd + 3);
  return uri.substr(0, hostEnd);
}

// Returns a reference that the caller must release. The context keeps its own reference to the
// data manager, so the one made here can be dropped at once.
WebKitWebContext* newWebContext(const std::string& dataDirectory) {
  WebKitWebsiteDataManager* data =
      dataDirectory.empty()
          ? webkit_website_data_manager_new_ephemeral()
          : webkit_website_data_manager_new(
                "base-data-directory", (dataDirectory + "/data").c_str(), "base-cache-directory",
                (dataDirectory + "/cache").c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  // One page, one web process; no disk cache is needed for files served from memory.
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  return context;
}

void paintBackground(GtkWidget* window) {
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, "window { background-color: rgb(10, 10, 10); }", -1,
                                  nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
}

// Shown instead of the page once its process keeps dying: static, without scripts, so
// that it cannot die the same way.
constexpr const char* kCrashedPage = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><title>Morvek</title>
<style>
  body { background: rgb(10, 10, 10); color: #e5e5e5; font: 15px/1.5 sans-serif;
         display: flex; align-items: center; justify-content: center; height: 100vh; margin: 0; }
  main { max-width: 32rem; padding: 2rem; }
  h1 { font-size: 1.25rem; font-weight: 600; margin: 0 0 0.5rem; }
  p { color: #a3a3a3; margin: 0; }
</style></head>
<body><main>
  <h1>Morvek stopped showing its window</h1>
  <p>The window's content stopped working several times in a row. Quit Morvek and start it
     again; if this keeps happening, the log on standard error tells more.</p>
</main></body></html>
)HTML";

// Start-up's milestones, for bench/window_startup.py. A load starts once the page's web process
// runs and has begun to fetch the page.
void logLoadMilestones(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  if (event == WEBKIT_LOAD_STARTED) log::Info("web process up");
  if (event == WEBKIT_LOAD_FINISHED) log::Info("page loaded");
}

// A window can be mapped more than once, so the handler disconnects itself after the first time.
// The match is on function and data, so the nullptr here must equal the data given when run()
// connects it. FALSE lets the event go on to other handlers.
gboolean logWindowShown(GtkWidget* window, GdkEvent*, gpointer) {
  log::Info("window shown");
  g_signal_handlers_disconnect_by_func(window, reinterpret_cast<gpointer>(logWindowShown), nullptr);
  return FALSE;
}

// Goes through the delete event, so beforeClose is asked here too and may refuse. The source
// therefore stays installed for a later signal, and run() removes it.
gboolean closeOnSignal(gpointer window) {
  gtk_window_close(GTK_WINDOW(window));
  return G_SOURCE_CONTINUE;
}

}  // namespace

GtkShell::GtkShell(std::shared_ptr<App> app, WindowOptions options)
    : GtkShell(readyApp(std::move(app)), std::move(options)) {}

GtkShell::GtkShell(AppFuture app, WindowOptions options)
    : options_(std::move(options)), channel_(std::make_shared<Bridge>(std::move(app))) {}

GtkShell::~GtkShell() = default;

void GtkShell::emit(const std::string& event, const nlohmann::ordered_json& payload) {
  channel_.emit(event, payload);
}

void GtkShell::openURL(const std::string& url) {
  if (auto opened = options_.host->openURL(url); !opened) {
    log::Warn("cannot open a URL", {{"error", opened.error().message()}});
  }
}

// The caller's thread blocks on a future while the dialog is built and answered on the main
// thread. Cancelling, or having no window, is a success without a folder; the failure below is for
// a call on the main thread. The wait has no time limit, so the main loop must go on running until
// the answer is given.
base::Result<std::optional<std::string>> GtkShell::chooseDirectory(const std::string& title) {
  if (g_main_context_is_owner(g_main_context_default())) {
    return base::fail("the folder chooser cannot wait on the window's own thread");
  }
  // Fulfilled exactly once: by the dialog's answer, or when the dialog goes away unanswered.
  struct Answer {
    std::promise<std::optional<std::string>> promise;
    // Both the response handler and its release notifier call give(), and a second set_value()
    // would throw. Both run on the main thread, so a plain bool is enough.
    bool given = false;
    void give(std::optional<std::string> folder) {
      if (given) return;
      given = true;
      promise.set_value(std::move(folder));
    }
  };
  auto answer = std::make_shared<Answer>();
  auto chosen = answer->promise.get_future();
  runOnMainThread([this, title, answer] {
    // The window has closed: nobody is left to answer.
    if (window_ == nullptr) return answer->give(std::nullopt);
    GtkWidget* dialog = gtk_file_chooser_dialog_new(
        title.c_str(), window_, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Cancel",
        GTK_RESPONSE_CANCEL, "_Select", GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_create_folders(chooser, FALSE);
    gtk_file_chooser_set_show_hidden(chooser, FALSE);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    // Closing the window answers the chooser too (with nothing), so no caller waits on.
    gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
    // The signal connection owns this heap copy, which keeps the Answer alive as long as the
    // dialog can respond. The notifier below deletes it when the connection goes.
    auto* held = new std::shared_ptr<Answer>(answer);
    g_signal_connect_data(
        dialog, "response", G_CALLBACK(+[](GtkDialog* dialog, gint response, gpointer data) {
          auto& answer = *static_cast<std::shared_ptr<Answer>*>(data);
          std::optional<std::string> folder;
          // Any other response, closing the dialog included, leaves the folder empty.
          if (response == GTK_RESPONSE_ACCEPT) {
            // Nothing selected means the folder being shown.
            GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
            char* path = gtk_file_chooser_get_filename(chooser);
            if (path == nullptr) path = gtk_file_chooser_get_current_folder(chooser);
            if (path != nullptr) folder = path;
            g_free(path);
          }
          answer->give(std::move(folder));
          // Destroying the dialog also releases this handler and so runs the notifier; its empty
          // answer is ignored, because the real one was given first.
          gtk_widget_destroy(GTK_WIDGET(dialog));
        }),
        held,
        [](gpointer data, GClosure*) {
          auto* answer = static_cast<std::shared_ptr<Answer>*>(data);
          (*answer)->give(std::nullopt);  // destroyed with the window, unanswered
          delete answer;
        },
        GConnectFlags{});
    gtk_widget_show(dialog);
  });
  return chosen.get();
}

void GtkShell::raiseWindow() {
  runOnMainThread([this] {
    if (window_ == nullptr) return;
    gtk_window_deiconify(window_);
    gtk_window_present(window_);
    gtk_window_set_keep_above(window_, TRUE);
    // Above the other windows for 100 ms, then back to normal stacking. The timer holds its own
    // reference, so the pointer stays valid even if the window is closed in between; the callback
    // gives it back.
    g_timeout_add(
        100,
        [](gpointer window) -> gboolean {
          gtk_window_set_keep_above(GTK_WINDOW(window), FALSE);
          g_object_unref(window);
          return G_SOURCE_REMOVE;
        },
        g_object_ref(window_));
  });
}

// Navigation and new-window decisions both carry a navigation action, while a response decision
// does not, so that type must leave before the cast. TRUE tells WebKit that the decision has been
// made here; each verdict below either uses or ignores it.
gboolean GtkShell::onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                  WebKitPolicyDecisionType type, gpointer data) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;  // WebKit's own handling
  auto* self = static_cast<GtkShell*>(data);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const NavigationRequest request{
      .uri = uri != nullptr ? uri : "",
      .newWindow = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION,
      .userGesture = webkit_navigation_action_is_user_gesture(action) != FALSE,
  };
  switch (self->options_.navigationRule(request)) {
    case NavigationVerdict::Allow:
      webkit_policy_decision_use(decision);
      break;
    case NavigationVerdict::OpenInBrowser:
      webkit_policy_decision_ignore(decision);
      self->openURL(request.uri);
      break;
    case NavigationVerdict::Refuse:
      webkit_policy_decision_ignore(decision);
      log::Warn("refused a navigation of the window", {{"to", originOf(request.uri)}});
      break;
  }
  return TRUE;
}

void GtkShell::onWebProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                      gpointer data) {
  auto* self = static_cast<GtkShell*>(data);
  const char* why = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "memory limit"
                    : reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API   ? "ended by the program"
                                                                       : "crashed";
  // Each death counts, whatever its reason. With the default limit, deaths at 0 s and 1 s reload
  // the page and one at 2 s brings the error page.
  if (self->crashes_.mayReload(CrashLimit::Clock::now())) {
    log::Error("the page's process ended; reloading the page", {{"reason", why}});
    webkit_web_view_reload(view);
    return;
  }
  log::Error("the page's process keeps ending; showing an error page instead", {{"reason", why}});
  // No scripts run on the error page, neither its own nor injected ones.
  g_object_set(webkit_web_view_get_settings(view), "enable-javascript-markup", FALSE, nullptr);
  webkit_user_content_manager_remove_all_scripts(webkit_web_view_get_user_content_manager(view));
  // Loaded under the start URI, so the view's address stays that of the page it replaces.
  webkit_web_view_load_alternate_html(view, kCrashedPage, self->options_.startURI.c_str(), nullptr);
}

// Called by the first-answer hook and by the fallback timer; whichever comes first sets the flag,
// and the other then does nothing. A timer still pending is removed here.
void GtkShell::startWindowIcon() {
  if (iconStarted_ || window_ == nullptr) return;
  iconStarted_ = true;
  if (iconFallback_ != 0) g_source_remove(iconFallback_);
  iconFallback_ = 0;
  setWindowIconInBackground(window_);
}

// TRUE stops GTK from destroying the window. FALSE, also the result when no hook is set, lets it
// be destroyed, which quits the main loop and lets run() return.
gboolean GtkShell::onDeleteEvent(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<GtkShell*>(data);
  // beforeClose stops the tracked processes; it may keep the window open.
  const bool keepOpen =
      self->hooks_ != nullptr && self->hooks_->beforeClose && self->hooks_->beforeClose();
  return keepOpen ? TRUE : FALSE;
}

base::Result<void> GtkShell::run(const Hooks& hooks) {
  if (!gtk_init_check(nullptr, nullptr)) {
    return base::fail("cannot open the display (is DISPLAY or WAYLAND_DISPLAY set?)");
  }
  // Borrowed from the caller, which holds it for as long as run() blocks; cleared before
  // returning.
  hooks_ = &hooks;

  WebKitWebContext* context = newWebContext(options_.dataDirectory);
  registerPageScheme(context, std::make_shared<const PageSource>(options_.page));
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  channel_.install(content);
  // The page is plain two-dimensional interface: drawn without a graphics processor, it needs
  // no GL context in either process. Composited, where only a software renderer is found
  // (virtual machines, remote desktops, Xvfb), start-up waited on that renderer and its web
  // process held 80 MiB more (bench/window_startup.py).
  WebKitSettings* settings = webkit_settings_new_with_settings(
      "enable-developer-extras", options_.developerTools ? TRUE : FALSE,
      "javascript-can-open-windows-automatically", FALSE, "enable-back-forward-navigation-gestures",
      FALSE, "hardware-acceleration-policy", WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER, nullptr);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  window_ = GTK_WINDOW(window);
  gtk_window_set_title(window_, options_.title.c_str());
  gtk_window_set_default_size(window_, options_.width, options_.height);
  gtk_window_set_resizable(window_, TRUE);
  paintBackground(window);
  // The icon waits until start-up is over: the page's first answer, or a few seconds for a
  // page that never calls.
  iconStarted_ = false;
  channel_.setFirstAnswerHook([this] { startWindowIcon(); });
  iconFallback_ = g_timeout_add_seconds(
      kIconFallbackSeconds,
      +[](gpointer self) -> gboolean {
        // Returning G_SOURCE_REMOVE ends this timer, so its id is cleared first; otherwise
        // startWindowIcon() would remove the source and GLib would then be told to remove it
        // again.
        static_cast<GtkShell*>(self)->iconFallback_ = 0;
        static_cast<GtkShell*>(self)->startWindowIcon();
        return G_SOURCE_REMOVE;
      },
      this);

  // The context and the content manager can be given only at construction, hence g_object_new. The
  // view takes its own references, so the three unrefs below drop just those made in this method.
  GtkWidget* view =
      GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                              content, "settings", settings, nullptr));
  view_ = WEBKIT_WEB_VIEW(view);
  g_object_unref(settings);
  g_object_unref(content);
  g_object_unref(context);
  // The same colour as paintBackground() gives the window, here as fractions: 10 / 255 is about
  // 0.039.
  const GdkRGBA background{10 / 255.0, 10 / 255.0, 10 / 255.0, 1.0};
  webkit_web_view_set_background_color(view_, &background);
  channel_.setView(view_);

  g_signal_connect(view, "decide-policy", G_CALLBACK(onDecidePolicy), this);
  if (!options_.developerTools) {
    g_signal_connect(view, "context-menu",
                     G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                    WebKitHitTestResult*, gpointer) -> gboolean { return TRUE; }),
                     nullptr);
  }
  g_signal_connect(view, "load-changed", G_CALLBACK(logLoadMilestones), nullptr);
  g_signal_connect(window, "map-event", G_CALLBACK(logWindowShown), nullptr);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(onWebProcessTerminated), this);
  g_signal_connect(window, "delete-event", G_CALLBACK(onDeleteEvent), this);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_container_add(GTK_CONTAINER(window), view);

  // GLib runs these callbacks from the main loop and not inside the signal handler, so they may
  // call GTK.
  const guint interrupt = g_unix_signal_add(SIGINT, closeOnSignal, window);
  const guint terminate = g_unix_signal_add(SIGTERM, closeOnSignal, window);

  // The App gets its context before the page exists, so before any call.
  if (hooks.onStartup) hooks.onStartup();
  webkit_web_view_load_uri(view_, options_.startURI.c_str());
  gtk_widget_show_all(window);
  gtk_main();

  // The signal sources outlive the loop and hold a pointer to the window now destroyed, so they
  // must go before anything runs the main context again. The icon timer may have fired already,
  // hence the check of its id.
  g_source_remove(interrupt);
  g_source_remove(terminate);
  if (iconFallback_ != 0) g_source_remove(iconFallback_);
  iconFallback_ = 0;
  channel_.setView(nullptr);
  // Work queued for the main thread may still run after this; the null pointer makes
  // chooseDirectory() answer with nothing and raiseWindow() return.
  window_ = nullptr;
  view_ = nullptr;
  hooks_ = nullptr;
  return {};
}

}  // namespace morvek::app
