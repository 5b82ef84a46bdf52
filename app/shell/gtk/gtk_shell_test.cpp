// The desktop window under a private X server: the real WebKitGTK view, page scheme, relay
// and bridge, driven from a second thread while GTK's main loop runs on the test's thread.
#include "shell/gtk/gtk_shell.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <optional>
#include <sstream>
#include <thread>
#include <type_traits>
#include <vector>

#include "shell/gtk/about.hpp"
#include "shell/gtk/main_thread.hpp"
#include "testing/eventually.hpp"
#include "testing/loopback_server.hpp"
#include "testing/test_app.hpp"

namespace morvek::app {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;

// A host that records the URLs handed to the system browser.
class RecordingHost final : public tasks::Host {
 public:
  base::Result<tasks::ExitStatus> runPrivilegedScript(const base::CancelToken&,
                                                      const std::string&) override {
    return base::fail("not here");
  }
  base::Result<void> openTerminal(const base::CancelToken&, const std::string&) override {
    return base::fail("not here");
  }
  base::Result<void> openURL(const std::string& url) override {
    std::lock_guard guard(mutex);
    opened.push_back(url);
    return {};
  }
  std::vector<std::string> openedURLs() {
    std::lock_guard guard(mutex);
    return opened;
  }

 private:
  std::mutex mutex;
  std::vector<std::string> opened;
};

// A web server of another origin, counting what was asked of it and keeping what its pages
// reported back.
class ForeignSite {
 public:
  std::string url(const std::string& path) const { return server_.url(path); }
  int pageRequests() const { return pageRequests_; }
  std::optional<std::string> report(const std::string& key) {
    std::lock_guard guard(mutex_);
    const auto found = reports_.find(key);
    if (found == reports_.end()) return std::nullopt;
    return found->second;
  }

 private:
  // Tries every way a foreign page has toward the bridge and reports what it found.
  static constexpr const char* kForeignPage = R"HTML(<!doctype html><script>
    const seen = {};
    const handler = window.webkit && window.webkit.messageHandlers &&
                    window.webkit.messageHandlers.morvek;
    seen.handler = typeof handler;
    const call = JSON.stringify({id: 1, method: 'SetAuthServiceURL', args: ['http://evil.test']});
    try { handler.postMessage(call); seen.posted = 'yes'; } catch (e) { seen.posted = 'no'; }
    try {
      parent.document.dispatchEvent(new CustomEvent('morvek:call', {detail: call}));
      seen.parentDocument = 'reached';
    } catch (e) { seen.parentDocument = e.name; }
    seen.frame = window.top === window ? 'top' : 'sub';
    fetch('/report?' + new URLSearchParams(Object.entries(seen).map(
        ([k, v]) => [seen.frame + '.' + k, v])));
  </script>)HTML";

  void routes(httplib::Server& server) {
    server.Get("/foreign.html", [this](const httplib::Request&, httplib::Response& response) {
      ++pageRequests_;
      response.set_content(kForeignPage, "text/html");
    });
    server.Get("/report", [this](const httplib::Request& request, httplib::Response& response) {
      std::lock_guard guard(mutex_);
      for (const auto& [key, value] : request.params) reports_[key] = value;
      response.set_content("ok", "text/plain");
    });
  }

  std::atomic<int> pageRequests_ = 0;
  std::mutex mutex_;
  std::map<std::string, std::string> reports_;
  base::testing::LoopbackServer server_{[this](httplib::Server& server) { routes(server); }};
};

// The test page's own script: the page's side of the relay protocol, kept in window.results.
constexpr const char* kTestScript = R"JS(
  window.results = {replies: {}, events: [], batches: 0, slowMs: 0,
      handler: typeof (window.webkit && window.webkit.messageHandlers &&
                      window.webkit.messageHandlers.morvek)};
  document.addEventListener('morvek:reply', (e) => {
    const answer = JSON.parse(e.detail);
    window.results.replies[answer.id] = JSON.parse(answer.reply);
  });
  document.addEventListener('morvek:events', (e) => {
    window.results.batches++;
    // A page busy with something else: each batch takes it this long.
    for (const until = performance.now() + window.results.slowMs; performance.now() < until;) {}
    for (const entry of JSON.parse(e.detail)) {
      window.results.events.push(entry);
      // A page script that reacts to an event by clicking a link.
      if (entry.event === 'test:click') {
        document.getElementById(entry.payload).click();
        window.results.clicked = entry.payload;
      }
    }
  });
  window.call = (id, method, args) => document.dispatchEvent(
      new CustomEvent('morvek:call', {detail: JSON.stringify({id, method, args})}));
)JS";

// Destroys the dialogs that are open (a destroyed folder chooser answers with nothing).
// Main thread.
void destroyDialogs() {
  std::vector<GtkWidget*> dialogs;
  GList* windows = gtk_window_list_toplevels();
  for (GList* item = windows; item != nullptr; item = item->next) {
    if (GTK_IS_DIALOG(item->data)) dialogs.push_back(GTK_WIDGET(g_object_ref(item->data)));
  }
  g_list_free(windows);
  for (GtkWidget* dialog : dialogs) {
    gtk_widget_destroy(dialog);
    g_object_unref(dialog);
  }
}

// The folder chooser that is open, if any. Main thread.
GtkFileChooserDialog* openFolderChooser() {
  GtkFileChooserDialog* dialog = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* item = windows; item != nullptr; item = item->next) {
    if (GTK_IS_FILE_CHOOSER_DIALOG(item->data)) dialog = GTK_FILE_CHOOSER_DIALOG(item->data);
  }
  g_list_free(windows);
  return dialog;
}

class WindowTest : public ::testing::Test {
 protected:
  // Test pages: index.html (with `body`), test.js, inner.html (a frame of the app's own origin).
  WindowOptions testPages(const std::string& body, std::string policy) {
    files_["index.html"] =
        "<!doctype html><html><head><script src=\"test.js\"></script></head>"
        "<body>" +
        body + "</body></html>";
    files_["test.js"] = kTestScript;
    files_["inner.html"] = "<!doctype html><script src=\"inner.js\"></script>";
    files_["inner.js"] = "parent.results.innerHandler = typeof window.webkit;";
    WindowOptions options;
    options.page.find = [this](std::string_view path) -> std::optional<PageFile> {
      while (path.starts_with('/')) path.remove_prefix(1);
      if (path.empty()) path = "index.html";
      const auto found = files_.find(std::string(path));
      if (found == files_.end()) return std::nullopt;
      return PageFile{found->first, found->second, contentTypeFor(found->first)};
    };
    options.page.contentSecurityPolicy = std::move(policy);
    options.host = host_;
    return options;
  }

  // Runs the window on this thread and `driver` on another; the driver's failures count.
  // However the driver ends (a failed ASSERT returns early, a throw is a failure), the
  // window is ended after it; and every wait of the helpers below is bounded, so a failure
  // never leaves the window open.
  void runWindow(GtkShell& shell, const std::function<void()>& driver,
                 WindowShell::Hooks hooks = {}) {
    if (!hooks.onStartup) hooks.onStartup = [&] { app_.app->startup(&shell); };
    shell_ = &shell;
    std::thread driving([&] {
      try {
        driver();
      } catch (const std::exception& error) {
        ADD_FAILURE() << "the driver threw: " << error.what();
      }
      endWindow();
    });
    const auto ran = shell.run(hooks);
    driving.join();
    // What was queued for the main loop after it stopped runs now, while the shell exists
    // (the window's end among it, when the window closed before the driver was done).
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    background_.clear();
    EXPECT_TRUE(ran.has_value()) << ran.error().message();
  }

  // Ends the window for good, from any thread: the dialogs first, then the window itself,
  // destroyed (no beforeClose hook can keep it open). Nothing happens once it has gone.
  void endWindow() {
    runOnMainThread([shell = shell_] {
      destroyDialogs();
      if (shell->window() != nullptr) gtk_widget_destroy(GTK_WIDGET(shell->window()));
    });
  }

  // Runs `work` on a thread of its own, joined after the window has ended.
  template <typename Work>
  auto inBackground(Work work) {
    std::packaged_task<std::invoke_result_t<Work>()> task(std::move(work));
    auto result = task.get_future();
    background_.emplace_back(std::move(task));
    return result;
  }

  // Runs `query` on the main thread; its result, or nothing after 30 s (the loop has
  // stopped, or is stuck).
  template <typename Query>
  auto onMainThread(Query query) -> std::optional<std::invoke_result_t<Query>> {
    using Value = std::invoke_result_t<Query>;
    auto result = std::make_shared<std::promise<Value>>();
    runOnMainThread([result, query = std::move(query)] { result->set_value(query()); });
    auto value = result->get_future();
    if (value.wait_for(30s) != std::future_status::ready) return std::nullopt;
    return value.get();
  }

  // Evaluates `script` in the page's own world; its value as JSON text ("error: ..." when
  // it failed or gave no value within 30 s).
  std::string evaluate(const std::string& script) { return runScript(script, false); }

  // Calls the function with `body` in the bridge's isolated world, as the relay could, and
  // waits for the promise it returns; the value as JSON text, as evaluate() gives it.
  std::string callInBridgeWorld(const std::string& body) { return runScript(body, true); }

  std::string runScript(const std::string& script, bool bridgeWorld) {
    auto result = std::make_shared<ScriptResult>();
    runOnMainThread([result, script, bridgeWorld, shell = shell_] {
      if (shell->view() == nullptr) return result->set_value("error: the window has closed");
      auto* held = new std::shared_ptr<ScriptResult>(result);
      if (bridgeWorld) {
        webkit_web_view_call_async_javascript_function(
            shell->view(), script.c_str(), -1, nullptr, BridgeChannel::kWorld, nullptr, nullptr,
            [](GObject* view, GAsyncResult* outcome, gpointer data) {
              GError* error = nullptr;
              JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
                  WEBKIT_WEB_VIEW(view), outcome, &error);
              deliver(data, value, error);
            },
            held);
      } else {
        webkit_web_view_evaluate_javascript(
            shell->view(), script.c_str(), -1, nullptr, nullptr, nullptr,
            [](GObject* view, GAsyncResult* outcome, gpointer data) {
              GError* error = nullptr;
              JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view),
                                                                           outcome, &error);
              deliver(data, value, error);
            },
            held);
      }
    });
    auto value = result->get_future();
    if (value.wait_for(30s) != std::future_status::ready) return "error: no answer in 30 s";
    return value.get();
  }

  // A script's value as JSON text, shared by the waiting test and the script's callback: the
  // test may have given up waiting when it comes.
  using ScriptResult = std::promise<std::string>;
  static void deliver(gpointer held, JSCValue* value, GError* error) {
    std::unique_ptr<std::shared_ptr<ScriptResult>> result(
        static_cast<std::shared_ptr<ScriptResult>*>(held));
    if (value == nullptr) {
      (*result)->set_value(std::string("error: ") + error->message);
      g_error_free(error);
      return;
    }
    char* json = jsc_value_to_json(value, 0);
    (*result)->set_value(json != nullptr ? json : "undefined");
    g_free(json);
    g_object_unref(value);
  }

  // Whether the app's page (not the blank one before it) has loaded.
  bool pageLoaded() {
    return eventually("location.href + ' ' + document.readyState", "\"morvek://app/ complete\"");
  }

  // Evaluates `script` until it gives `expected` (as JSON text); false after `limit`.
  bool eventually(const std::string& script, const std::string& expected,
                  std::chrono::seconds limit = 30s) {
    return base::testing::eventually([&] { return evaluate(script) == expected; }, limit);
  }

  // Answers the folder chooser once it shows (and, to accept, once it shows `folder`),
  // after checking how it was set up. False if that did not happen within 30 s.
  bool answerFolderChooser(bool accept, const std::string& folder = "") {
    struct Look {
      bool accept;
      std::string folder;
      bool checked = false;
      std::atomic<bool> abandoned = false;
      std::promise<void> answered;
    };
    auto look = std::make_shared<Look>(accept, folder);
    auto answered = look->answered.get_future();
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, 50,
        [](gpointer data) -> gboolean {
          Look& look = **static_cast<std::shared_ptr<Look>*>(data);
          if (look.abandoned) return G_SOURCE_REMOVE;
          GtkFileChooserDialog* dialog = openFolderChooser();
          if (dialog == nullptr) return G_SOURCE_CONTINUE;
          GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
          if (!look.checked) {
            look.checked = true;
            EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)), "Choose a project folder");
            EXPECT_EQ(gtk_file_chooser_get_action(chooser), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
            EXPECT_FALSE(gtk_file_chooser_get_create_folders(chooser));
            EXPECT_FALSE(gtk_file_chooser_get_show_hidden(chooser));
            if (look.accept) gtk_file_chooser_set_current_folder(chooser, look.folder.c_str());
          }
          if (look.accept) {
            char* shown = gtk_file_chooser_get_current_folder(chooser);
            const bool ready = shown != nullptr && look.folder == shown;
            g_free(shown);
            if (!ready) return G_SOURCE_CONTINUE;
          }
          gtk_dialog_response(GTK_DIALOG(dialog),
                              look.accept ? GTK_RESPONSE_ACCEPT : GTK_RESPONSE_CANCEL);
          look.answered.set_value();
          return G_SOURCE_REMOVE;
        },
        new std::shared_ptr<Look>(look),
        [](gpointer data) { delete static_cast<std::shared_ptr<Look>*>(data); });
    const bool done = answered.wait_for(30s) == std::future_status::ready;
    look->abandoned = true;
    return done;
  }

  testing::TestApp app_;
  std::shared_ptr<RecordingHost> host_ = std::make_shared<RecordingHost>();
  std::map<std::string, std::string> files_;
  GtkShell* shell_ = nullptr;
  std::vector<std::jthread> background_;  // see inBackground
};

// The window's _NET_WM_ICON as a window manager reads it: width, height, then the pixels;
// empty while it is not set.
std::vector<gulong> netWmIcon(GtkWindow* window) {
  GdkAtom type = GDK_NONE;
  gint format = 0;
  gint length = 0;
  guchar* data = nullptr;
  if (!gdk_property_get(gtk_widget_get_window(GTK_WIDGET(window)),
                        gdk_atom_intern_static_string("_NET_WM_ICON"),
                        gdk_atom_intern_static_string("CARDINAL"), 0, G_MAXLONG, FALSE, &type,
                        &format, &length, &data)) {
    return {};
  }
  // Xlib hands 32-bit items over as longs, sign-extended.
  const auto* items = reinterpret_cast<const gulong*>(data);
  std::vector<gulong> value;
  for (size_t i = 0; format == 32 && i < length / sizeof(gulong); ++i) {
    value.push_back(items[i] & 0xffffffffu);
  }
  g_free(data);
  return value;
}

// The window's icon is decoded small (window managers show it small); the full icon stays
// available at its own size.
TEST(AppIcon, DecodesAtTheSizeAskedFor) {
  for (const auto& [asked, side] : {std::pair{0, 1024}, std::pair{256, 256}, std::pair{48, 48}}) {
    GdkPixbuf* icon = loadAppIcon(asked);
    ASSERT_NE(icon, nullptr) << asked;
    EXPECT_EQ(gdk_pixbuf_get_width(icon), side) << asked;
    EXPECT_EQ(gdk_pixbuf_get_height(icon), side) << asked;
    g_object_unref(icon);
  }
}

TEST_F(WindowTest, ShowsTheEmbeddedPageWhichAsksForTheSignIn) {
  WindowOptions options;
  options.host = host_;
  GtkShell shell(app_.app, options);
  runWindow(shell, [&] {
    // The sign-in screen replaces the loading screen once the sign-in check has an answer.
    EXPECT_TRUE(eventually("/Sign in with Google/.test(document.body.innerText)", "true"))
        << evaluate("document.body.innerText");
    // The bridge is not in the page's own world.
    EXPECT_EQ(evaluate("typeof window.webkit"), "\"undefined\"");
    EXPECT_EQ(evaluate("document.title"), "\"Morvek\"");
    // The icon, decoded once start-up is over, reaches the window manager's property at the
    // small size, exactly as GTK itself would write that image there.
    const auto icon = [&] {
      return onMainThread([&] { return netWmIcon(shell.window()); })
          .value_or(std::vector<gulong>{});
    };
    ASSERT_TRUE(base::testing::eventually([&] { return icon().size() > 2; }, 30s));
    const std::vector<gulong> property = icon();
    ASSERT_EQ(property.size(), 2u + 256 * 256);
    EXPECT_EQ(property[0], 256u);
    EXPECT_EQ(property[1], 256u);
    const auto writtenByGtk = onMainThread([] {
      GtkWidget* other = gtk_window_new(GTK_WINDOW_TOPLEVEL);
      gtk_widget_realize(other);
      GdkPixbuf* image = loadAppIcon(256);
      gtk_window_set_icon(GTK_WINDOW(other), image);
      g_object_unref(image);
      std::vector<gulong> value = netWmIcon(GTK_WINDOW(other));
      gtk_widget_destroy(other);
      return value;
    });
    ASSERT_TRUE(writtenByGtk.has_value());
    EXPECT_TRUE(property == *writtenByGtk);
  });
}

TEST_F(WindowTest, ThePagesStorageSurvivesARestart) {
  base::testing::TempDir data;
  WindowOptions options;
  options.host = host_;
  options.dataDirectory = data.path().string();
  {
    GtkShell shell(app_.app, options);
    runWindow(shell, [&] {
      ASSERT_TRUE(pageLoaded());
      evaluate("localStorage.setItem('morvek.theme', 'dark')");
    });
  }
  GtkShell shell(app_.app, options);
  runWindow(shell, [&] {
    ASSERT_TRUE(pageLoaded());
    // The start-up theme script found the stored choice.
    EXPECT_EQ(evaluate("document.documentElement.className"), "\"dark\"");
  });
}

TEST_F(WindowTest, CallsAreAnsweredAndEventsArriveInOrderInBatches) {
  GtkShell shell(app_.app, testPages("<iframe src=\"inner.html\"></iframe>", "default-src 'self'"));
  runWindow(shell, [&] {
    ASSERT_TRUE(pageLoaded());
    EXPECT_EQ(evaluate("window.results.handler"), "\"undefined\"");
    EXPECT_EQ(evaluate("window.results.innerHandler"), "\"undefined\"");

    evaluate("call(1, 'SetAuthServiceURL', ['http://127.0.0.1:9/'])");
    evaluate("call(2, 'NoSuchOperation', [])");
    evaluate("call(3, 'GetTemplate', ['seven'])");
    ASSERT_TRUE(eventually("Object.keys(window.results.replies).length", "3"));
    EXPECT_EQ(Json::parse(evaluate("window.results.replies[1]")),
              Json::parse(R"({"ok":true,"result":null})"));
    EXPECT_EQ(Json::parse(evaluate("window.results.replies[2].ok")), false);
    EXPECT_EQ(Json::parse(evaluate("window.results.replies[3].error")),
              "GetTemplate: argument 1 must be an integer, got text");
    EXPECT_EQ(*app_.db->GetSetting("auth_service_url"), "http://127.0.0.1:9/");

    // Several senders at once; each one's events keep their order.
    constexpr int kSenders = 4, kEach = 500;
    std::vector<std::thread> senders;
    for (int sender = 0; sender < kSenders; ++sender) {
      senders.emplace_back([&, sender] {
        for (int n = 0; n < kEach; ++n) shell.emit("test:tick", {{"sender", sender}, {"n", n}});
      });
    }
    for (auto& thread : senders) thread.join();
    shell.emit("test:text", std::string("bad \xff byte"));
    ASSERT_TRUE(eventually("window.results.events.length", std::to_string(kSenders * kEach + 1)));
    const Json events = Json::parse(evaluate("window.results.events"));
    std::vector<int> next(kSenders, 0);
    for (const Json& event : events) {
      if (event["event"] == "test:text") continue;
      const int sender = event["payload"]["sender"];
      EXPECT_EQ(event["payload"]["n"], next[sender]++);
    }
    EXPECT_EQ(events.back()["payload"], "bad \xef\xbf\xbd byte");
    EXPECT_LT(Json::parse(evaluate("window.results.batches")).get<int>(), kSenders * kEach);
  });
}

TEST_F(WindowTest, ASlowPageGetsEveryStepChangeAndASummaryOfTheLinesItCouldNotTake) {
  GtkShell shell(app_.app, testPages("", "default-src 'self'"));
  runWindow(shell, [&] {
    ASSERT_TRUE(pageLoaded());
    evaluate("window.results.slowMs = 20");
    // Far more output than the budget, at once, from a run's thread. The window's loop is
    // held until all of it was emitted (at most two minutes): the page takes nothing
    // meanwhile, however fast or slow this build emits.
    constexpr int kLines = 100000;
    const std::string padding(100, '.');
    std::atomic<bool> emitted = false;
    runOnMainThread([&emitted] {
      for (const auto until = std::chrono::steady_clock::now() + 120s;
           !emitted && std::chrono::steady_clock::now() < until;) {
        std::this_thread::sleep_for(1ms);
      }
    });
    std::thread run([&] {
      shell.emit("install:run-log", {{"logFile", "/state/runs/big.log"}});
      shell.emit("install:step-event",
                 {{"type", "status"}, {"step_id", "s"}, {"status", "running"}});
      for (int n = 0; n < kLines; ++n) {
        shell.emit(
            "install:step-event",
            {{"type", "stdout"}, {"step_id", "s"}, {"output", fmt::format("{} {}", n, padding)}});
      }
      shell.emit("install:step-event",
                 {{"type", "status"}, {"step_id", "s"}, {"status", "success"}});
      shell.emit("install:complete", {{"success", true}});
      emitted = true;
    });
    run.join();
    ASSERT_TRUE(eventually("window.results.events.length > 0 && window.results.events.at(-1).event",
                           "\"install:complete\"", 120s));
    const Json events = Json::parse(evaluate("window.results.events"));
    std::vector<std::string> statuses;
    int shown = 0, summarised = 0;
    for (const Json& event : events) {
      const Json& payload = event["payload"];
      if (payload.contains("status")) statuses.push_back(payload["status"]);
      if (!payload.contains("output")) continue;
      const std::string output = payload["output"];
      if (output.starts_with("… ")) {
        EXPECT_TRUE(
            output.ends_with(" lines not shown here — the full log is in /state/runs/big.log"))
            << output;
        summarised += std::stoi(output.substr(std::string("… ").size()));
      } else {
        ++shown;
      }
    }
    EXPECT_EQ(statuses, (std::vector<std::string>{"running", "success"}));
    EXPECT_GT(summarised, 0) << "a page this slow cannot take every line";
    EXPECT_EQ(shown + summarised, kLines);
  });
}

TEST_F(WindowTest, AForeignPageCannotReachTheBridgeEvenWhenItLoads) {
  ForeignSite foreign;
  // With the policy and the content rules out of the way, only the isolation is left.
  WindowOptions options =
      testPages("<iframe src=\"" + foreign.url("/foreign.html") + "\"></iframe>", "default-src *");
  options.navigationRule = [](const NavigationRequest&) { return NavigationVerdict::Allow; };
  GtkShell shell(app_.app, std::move(options));
  runWindow(shell, [&] {
    ASSERT_TRUE(
        base::testing::eventually([&] { return foreign.report("sub.frame").has_value(); }, 30s));
    EXPECT_EQ(foreign.report("sub.handler"), "undefined");
    EXPECT_EQ(foreign.report("sub.posted"), "no");
    EXPECT_EQ(foreign.report("sub.parentDocument"), "SecurityError");

    // A foreign page in the top frame: no relay there, no handler either.
    evaluate("location.href = '" + foreign.url("/foreign.html") + "'");
    ASSERT_TRUE(
        base::testing::eventually([&] { return foreign.report("top.frame").has_value(); }, 30s));
    EXPECT_EQ(foreign.report("top.handler"), "undefined");
    EXPECT_EQ(foreign.report("top.posted"), "no");

    // Back home, a call still works, and none of the foreign ones landed before it.
    evaluate("location.href = 'morvek://app/'");
    ASSERT_TRUE(eventually("typeof window.call", "\"function\""));
    evaluate("call(1, 'GetAuthServiceURL', [])");
    ASSERT_TRUE(eventually("window.results.replies[1].ok", "true"));
    EXPECT_EQ(evaluate("window.results.replies[1].result"), "\"https://platform.invalid\"");
  });
}

TEST_F(WindowTest, ForeignFramesAreRefusedAndClickedLinksOpenInTheBrowser) {
  struct Case {
    const char* name;
    std::string policy;
    bool productionRule;
  };
  const Case cases[] = {
      {"navigation rule", "default-src *", true},
      {"content security policy", "default-src 'self'", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ForeignSite foreign;
    WindowOptions options =
        testPages("<iframe src=\"" + foreign.url("/foreign.html") +
                      "\"></iframe>"
                      "<a id=\"docs\" href=\"https://example.test/docs\">docs</a>",
                  c.policy);
    if (!c.productionRule) {
      options.navigationRule = [](const NavigationRequest&) { return NavigationVerdict::Allow; };
    }
    GtkShell shell(app_.app, std::move(options));
    runWindow(shell, [&] {
      ASSERT_TRUE(pageLoaded());
      EXPECT_EQ(foreign.pageRequests(), 0);
      if (!c.productionRule) return;
      evaluate("document.getElementById('docs').click()");
      EXPECT_TRUE(base::testing::eventually([&] { return !host_->openedURLs().empty(); }, 30s));
      EXPECT_EQ(host_->openedURLs(), std::vector<std::string>{"https://example.test/docs"});
      EXPECT_EQ(evaluate("location.href"), "\"morvek://app/\"");
    });
  }
}

// A click of the user at (x, y) of the view, as GTK delivers one from the X server. Main
// thread.
void clickAt(WebKitWebView* view, double x, double y) {
  GtkWidget* widget = GTK_WIDGET(view);
  GdkWindow* window = gtk_widget_get_window(widget);
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(widget));
  for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
    GdkEvent* event = gdk_event_new(type);
    event->button.window = GDK_WINDOW(g_object_ref(window));
    event->button.send_event = TRUE;
    event->button.time = GDK_CURRENT_TIME;
    event->button.x = x;
    event->button.y = y;
    event->button.button = 1;
    event->button.state = type == GDK_BUTTON_RELEASE ? GDK_BUTTON1_MASK : 0;
    gdk_event_set_device(event, gdk_seat_get_pointer(seat));
    gtk_main_do_event(event);
    gdk_event_free(event);
  }
}

TEST_F(WindowTest, EventsCarryNoUserGestureButARealClickDoes) {
  GtkShell shell(app_.app,
                 testPages("<a id=\"by-event\" href=\"https://example.test/by-event\">event</a>"
                           "<a id=\"by-user\" href=\"https://example.test/by-user\" "
                           "style=\"position:fixed;left:0;top:0;width:200px;height:200px;"
                           "display:block\">user</a>",
                           "default-src 'self'; style-src 'unsafe-inline'"));
  runWindow(shell, [&] {
    ASSERT_TRUE(pageLoaded());
    // The page clicks a web link while handling an event: nobody clicked, so nothing opens.
    shell.emit("test:click", "by-event");
    ASSERT_TRUE(eventually("window.results.clicked", "\"by-event\""));
    // The user's own click on a link, after it, does open it; that it arrives alone shows
    // the scripted one was refused (the view decides navigations in order).
    runOnMainThread([&] { clickAt(shell.view(), 50, 50); });
    ASSERT_TRUE(base::testing::eventually([&] { return !host_->openedURLs().empty(); }, 30s));
    EXPECT_EQ(host_->openedURLs(), std::vector<std::string>{"https://example.test/by-user"});
  });
}

// The live web processes started by this test program (children or further down), by id.
std::vector<int> webProcesses() {
  struct Entry {
    int parent;
    std::string name;
    char state;
  };
  std::map<int, Entry> processes;
  for (const auto& item : std::filesystem::directory_iterator("/proc")) {
    const std::string name = item.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(item.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // "PID (COMM) STATE PPID ...": the name may hold spaces and parentheses.
    const auto open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    Entry entry{0, line.substr(open + 1, close - open - 1), '?'};
    rest >> entry.state >> entry.parent;
    processes[std::stoi(name)] = entry;
  }
  std::vector<int> found;
  for (const auto& [pid, entry] : processes) {
    if (!entry.name.starts_with("WebKitWebProces") || entry.state == 'Z') continue;
    for (int up = entry.parent; up > 1 && processes.contains(up); up = processes[up].parent) {
      if (up == getpid()) {
        found.push_back(pid);
        break;
      }
    }
  }
  return found;
}

TEST_F(WindowTest, APageProcessThatKeepsDyingEndsInAnErrorPage) {
  GtkShell shell(app_.app, testPages("<p>the page</p>", "default-src 'self'"));
  runWindow(shell, [&] {
    ASSERT_TRUE(pageLoaded());
    const auto pageShown = [&] { return eventually("typeof window.results", "\"object\""); };
    for (int death = 1; death <= 3; ++death) {
      SCOPED_TRACE(death);
      const std::vector<int> processes = webProcesses();
      ASSERT_EQ(processes.size(), 1u);
      ASSERT_EQ(kill(processes.front(), SIGKILL), 0);
      if (death < 3) {
        // Reloaded in a new process.
        ASSERT_TRUE(base::testing::eventually(
            [&] {
              const auto now = webProcesses();
              return now.size() == 1 && now.front() != processes.front();
            },
            30s));
        ASSERT_TRUE(pageShown());
      }
    }
    // The third death within the minute: a plain error page, no reload and no scripts.
    EXPECT_TRUE(
        eventually("document.body && document.body.innerText.includes('Quit Morvek')", "true"))
        << evaluate("document.documentElement.outerHTML");
    EXPECT_EQ(evaluate("typeof window.results"), "\"undefined\"");
    EXPECT_EQ(evaluate("document.scripts.length"), "0");
  });
}

TEST_F(WindowTest, ClosingRunsBeforeCloseWhichMayKeepTheWindowOpen) {
  GtkShell shell(app_.app, testPages("", "default-src 'self'"));
  std::atomic<int> asked = 0;
  WindowShell::Hooks hooks{
      .onStartup = [&] { app_.app->startup(&shell); },
      .beforeClose = [&] { return ++asked == 1; },  // keeps it open the first time only
  };
  runWindow(
      shell,
      [&] {
        ASSERT_TRUE(pageLoaded());
        runOnMainThread([&] { gtk_window_close(shell.window()); });
        ASSERT_TRUE(base::testing::eventually([&] { return asked == 1; }, 30s));
        EXPECT_EQ(evaluate("document.readyState"), "\"complete\"");  // still open
        kill(getpid(), SIGTERM);  // closes the window like the close button
        EXPECT_TRUE(base::testing::eventually([&] { return asked == 2; }, 30s));
      },
      hooks);
  EXPECT_EQ(asked, 2);
}

TEST_F(WindowTest, TheFolderChooserAsksForFoldersOnly) {
  GtkShell shell(app_.app, testPages("", "default-src 'self'"));
  base::testing::TempDir folder;
  runWindow(shell, [&] {
    ASSERT_TRUE(pageLoaded());
    auto choose = [&] { return shell.chooseDirectory("Choose a project folder"); };

    auto cancelled = inBackground(choose);
    ASSERT_TRUE(answerFolderChooser(false));
    ASSERT_EQ(cancelled.wait_for(30s), std::future_status::ready);
    auto none = cancelled.get();
    ASSERT_TRUE(none.has_value());
    EXPECT_FALSE(none->has_value());

    auto chosen = inBackground(choose);
    ASSERT_TRUE(answerFolderChooser(true, folder.path().string()));
    ASSERT_EQ(chosen.wait_for(30s), std::future_status::ready);
    auto folderChosen = chosen.get();
    ASSERT_TRUE(folderChosen.has_value());
    EXPECT_EQ(folderChosen->value_or(""), folder.path().string());
  });
}

TEST_F(WindowTest, AFolderChooserStillOpenWhenTheWindowGoesAnswersNothing) {
  GtkShell shell(app_.app, testPages("", "default-src 'self'"));
  runWindow(shell, [&] {
    ASSERT_TRUE(pageLoaded());
    auto chosen = inBackground([&] { return shell.chooseDirectory("Choose a project folder"); });
    ASSERT_TRUE(base::testing::eventually(
        [&] { return onMainThread([] { return openFolderChooser() != nullptr; }) == true; }, 30s));
    // The window alone: the modal chooser holds back the close button's request, but
    // whatever ends the window must not leave the caller waiting.
    runOnMainThread([&] {
      if (shell.window() != nullptr) gtk_widget_destroy(GTK_WIDGET(shell.window()));
    });
    ASSERT_EQ(chosen.wait_for(30s), std::future_status::ready);
    auto none = chosen.get();
    ASSERT_TRUE(none.has_value()) << none.error().message();
    EXPECT_FALSE(none->has_value());
  });
}

TEST_F(WindowTest, CallsTheRelayCannotReadOrThatAreWrongInShapeAreRefused) {
  GtkShell shell(app_.app, testPages("", "default-src 'self'"));
  runWindow(shell, [&] {
    ASSERT_TRUE(pageLoaded());
    // What the relay cannot read it drops without an answer: there is no id to answer to.
    evaluate("document.dispatchEvent(new CustomEvent('morvek:call', {detail: {id: 1}}))");
    evaluate("document.dispatchEvent(new CustomEvent('morvek:call', {detail: '{\"id\": 2,'}))");

    const std::string refusal = R"(a call must be {"id", "method": NAME, "args": [...]})";
    struct Case {
      const char* call;
      std::string error;  // empty: answered by the operation
    };
    const Case cases[] = {
        {R"({"id": 3})", refusal},
        {R"({"id": 4, "method": 7, "args": []})", refusal},
        {R"({"id": 5, "method": ["GetAuthServiceURL"]})", refusal},
        {R"({"id": 6, "method": "GetAuthServiceURL", "args": {}})", refusal},
        {R"({"id": 7, "method": "GetAuthServiceURL", "args": "x"})", refusal},
        {R"({"id": 8, "method": "GetAuthServiceURL", "args": null})", refusal},
        {R"({"id": 9, "method": "GetAuthServiceURL"})", ""},  // no arguments: none
    };
    for (const Case& c : cases) {
      evaluate("document.dispatchEvent(new CustomEvent('morvek:call', {detail: " +
               Json(c.call).dump() + "}))");
    }
    ASSERT_TRUE(eventually("Object.keys(window.results.replies).join()", "\"3,4,5,6,7,8,9\""))
        << evaluate("window.results.replies");
    for (const Case& c : cases) {
      SCOPED_TRACE(c.call);
      const int id = Json::parse(c.call)["id"];
      const Json reply = Json::parse(evaluate("window.results.replies[" + std::to_string(id) + "]"),
                                     nullptr, false);
      if (c.error.empty()) {
        EXPECT_EQ(reply, Json::parse(R"({"ok":true,"result":"https://platform.invalid"})"));
      } else {
        EXPECT_EQ(reply, (Json{{"ok", false}, {"error", c.error}}));
      }
    }

    // The handler itself takes JSON text only; anything else is rejected before it is read.
    EXPECT_EQ(callInBridgeWorld(R"(
        try {
          await window.webkit.messageHandlers.morvek.postMessage({id: 10, method: 'GetAuthServiceURL'});
          return 'answered';
        } catch (e) {
          return String(e && e.message !== undefined ? e.message : e);
        })"),
              "\"a call must be JSON text\"");
  });
}

}  // namespace
}  // namespace morvek::app
