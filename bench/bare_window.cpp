// morvek-bare-window: the least a GTK 3 + WebKitGTK 4.1 window costs, as the floor that
// bench/window_startup.py measures the desktop program against. A 1200x800 window, a page
// from memory that calls a reply-capable message handler once, and the same milestone log
// lines as the desktop program (window shown, web process up, page loaded, first call, first
// answer). Runs until SIGTERM, SIGINT or the window closes.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <ctime>

namespace {

// The page answers back once it holds the reply, so the log line marks the page's own
// receipt of the answer, not merely its sending.
constexpr const char* kPage = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><title>bare</title></head>
<body style="background: rgb(10, 10, 10); color: white">
<p id="status">calling</p>
<script>
(async () => {
  const handler = window.webkit.messageHandlers.bench;
  const reply = await handler.postMessage("first");
  document.getElementById("status").textContent = reply;
  await handler.postMessage("answered");
})();
</script>
</body></html>)HTML";

// The same shape as the desktop program's log lines, so that one reader parses both.
void logInfo(const char* message) {
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  struct tm utc {};
  gmtime_r(&now.tv_sec, &utc);
  std::fprintf(stderr, "time=%04d-%02d-%02dT%02d:%02d:%02d.%03ldZ level=INFO msg=\"%s\"\n",
               utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
               now.tv_nsec / 1000000, message);
  std::fflush(stderr);
}

gboolean onMessage(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                   gpointer) {
  char* text = jsc_value_to_string(message);
  const bool answered = g_strcmp0(text, "answered") == 0;
  g_free(text);
  if (answered) {
    logInfo("page got its first answer");
  } else {
    logInfo("page made its first call");
  }
  JSCValue* value = jsc_value_new_string(jsc_value_get_context(message), "answer");
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
  return TRUE;
}

gboolean logWindowShown(GtkWidget* window, GdkEvent*, gpointer) {
  logInfo("window shown");
  g_signal_handlers_disconnect_by_func(window, reinterpret_cast<gpointer>(logWindowShown), nullptr);
  return FALSE;
}

gboolean quitOnSignal(gpointer) {
  gtk_main_quit();
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "cannot open the display\n");
    return 1;
  }
  // The desktop program's cache model: the floor should differ from it only by what the
  // program itself adds.
  webkit_web_context_set_cache_model(webkit_web_context_get_default(),
                                     WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // Drawn without a graphics processor, as the desktop program draws its page.
  WebKitSettings* settings = webkit_settings_new_with_settings(
      "hardware-acceleration-policy", WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER, nullptr);
  g_signal_connect(content, "script-message-with-reply-received::bench", G_CALLBACK(onMessage),
                   nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "bench", nullptr);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Morvek bare window");
  gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content,
                                            "settings", settings, nullptr));
  g_object_unref(settings);
  g_object_unref(content);
  // The desktop program's milestones, logged at the same signals.
  g_signal_connect(view, "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer) {
                     if (event == WEBKIT_LOAD_STARTED) logInfo("web process up");
                     if (event == WEBKIT_LOAD_FINISHED) logInfo("page loaded");
                   }),
                   nullptr);
  g_signal_connect(window, "map-event", G_CALLBACK(logWindowShown), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_container_add(GTK_CONTAINER(window), view);

  const guint interrupt = g_unix_signal_add(SIGINT, quitOnSignal, nullptr);
  const guint terminate = g_unix_signal_add(SIGTERM, quitOnSignal, nullptr);

  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kPage, nullptr);
  gtk_widget_show_all(window);
  gtk_main();

  g_source_remove(interrupt);
  g_source_remove(terminate);
  return 0;
}
