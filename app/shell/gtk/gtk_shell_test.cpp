// The desktop window under a private X server: the real WebKitGTK view, page scheme, relay
// and bridge, driven from a second thread while GTK's main loop runs on the test's thread.
#include "shell/gtk/gtk_shell.hpp"

#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>

#include <atomic>
#include <future>
#include <map>
#include <thread>

#include "shell/gtk/main_thread.hpp"
#include "shell/test_app.hpp"
#include "testing/eventually.hpp"
#include "testing/loopback_server.hpp"

namespace morvek::app {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;

// A host that records the URLs handed to the system browser.
class RecordingHost final : public tasks::Host {
 public:
  tasks::Result<tasks::ExitStatus> runPrivilegedScript(const tasks::CancelToken&,
                                                       const std::string&) override {
    return tasks::fail("not here");
  }
  tasks::Result<void> openTerminal(const tasks::CancelToken&, const std::string&) override {
    return tasks::fail("not here");
  }
  tasks::Result<void> openURL(const std::string& url) override {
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
  tasks::testing::LoopbackServer server_{[this](httplib::Server& server) { routes(server); }};
};

// The test page's own script: the page's side of the relay protocol, kept in window.results.
constexpr const char* kTestScript = R"JS(
  window.results = {replies: {}, events: [], batches: 0,
      handler: typeof (window.webkit && window.webkit.messageHandlers &&
                      window.webkit.messageHandlers.morvek)};
  document.addEventListener('morvek:reply', (e) => {
    const answer = JSON.parse(e.detail);
    window.results.replies[answer.id] = JSON.parse(answer.reply);
  });
  document.addEventListener('morvek:events', (e) => {
    window.results.batches++;
    for (const entry of JSON.parse(e.detail)) window.results.events.push(entry);
  });
  window.call = (id, method, args) => document.dispatchEvent(
      new CustomEvent('morvek:call', {detail: JSON.stringify({id, method, args})}));
)JS";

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

  // Runs the window on this thread and `driver` on another; the driver's failures count,
  // and the window is closed when it returns.
  void runWindow(GtkShell& shell, const std::function<void()>& driver,
                 WindowShell::Hooks hooks = {}) {
    if (!hooks.onStartup) hooks.onStartup = [&] { app_.app->startup(&shell); };
    shell_ = &shell;
    std::thread driving([&] {
      driver();
      runOnMainThread([&] {
        if (shell.window() != nullptr) gtk_window_close(shell.window());
      });
    });
    const auto ran = shell.run(hooks);
    driving.join();
    EXPECT_TRUE(ran.has_value()) << ran.error().message();
  }

  // Evaluates `script` in the page's own world; its value as JSON text.
  std::string evaluate(const std::string& script) {
    std::promise<std::string> result;
    runOnMainThread([&] {
      webkit_web_view_evaluate_javascript(
          shell_->view(), script.c_str(), -1, nullptr, nullptr, nullptr,
          [](GObject* view, GAsyncResult* outcome, gpointer data) {
            auto& result = *static_cast<std::promise<std::string>*>(data);
            GError* error = nullptr;
            JSCValue* value =
                webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), outcome, &error);
            if (value == nullptr) {
              result.set_value(std::string("error: ") + error->message);
              g_error_free(error);
              return;
            }
            char* json = jsc_value_to_json(value, 0);
            result.set_value(json != nullptr ? json : "undefined");
            g_free(json);
            g_object_unref(value);
          },
          &result);
    });
    return result.get_future().get();
  }

  // Whether the app's page (not the blank one before it) has loaded.
  bool pageLoaded() {
    return eventually("location.href + ' ' + document.readyState", "\"morvek://app/ complete\"");
  }

  // Evaluates `script` until it gives `expected` (as JSON text); false after 30 s.
  bool eventually(const std::string& script, const std::string& expected) {
    return tasks::testing::eventually([&] { return evaluate(script) == expected; }, 30s);
  }

  testing::TestApp app_;
  std::shared_ptr<RecordingHost> host_ = std::make_shared<RecordingHost>();
  std::map<std::string, std::string> files_;
  GtkShell* shell_ = nullptr;
};

TEST_F(WindowTest, ShowsTheEmbeddedPageWhichAsksForTheSignIn) {
  WindowOptions options;
  options.host = host_;
  GtkShell shell(app_.app, options);
  runWindow(shell, [&] {
    // The first screen shows the back-end's answer to the sign-in check (which the store
    // may not be able to give yet): either way the call went there and back.
    EXPECT_TRUE(
        eventually("/Not signed in\\.|GetAuthStatus/.test(document.body.innerText)", "true"))
        << evaluate("document.body.innerText");
    // The bridge is not in the page's own world.
    EXPECT_EQ(evaluate("typeof window.webkit"), "\"undefined\"");
    EXPECT_EQ(evaluate("document.title"), "\"Morvek\"");
  });
}

TEST_F(WindowTest, ThePagesStorageSurvivesARestart) {
  tasks::testing::TempDir data;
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

TEST_F(WindowTest, AForeignPageCannotReachTheBridgeEvenWhenItLoads) {
  ForeignSite foreign;
  // With the policy and the content rules out of the way, only the isolation is left.
  WindowOptions options =
      testPages("<iframe src=\"" + foreign.url("/foreign.html") + "\"></iframe>", "default-src *");
  options.navigationRule = [](const NavigationRequest&) { return NavigationVerdict::Allow; };
  GtkShell shell(app_.app, std::move(options));
  runWindow(shell, [&] {
    ASSERT_TRUE(
        tasks::testing::eventually([&] { return foreign.report("sub.frame").has_value(); }, 30s));
    EXPECT_EQ(foreign.report("sub.handler"), "undefined");
    EXPECT_EQ(foreign.report("sub.posted"), "no");
    EXPECT_EQ(foreign.report("sub.parentDocument"), "SecurityError");

    // A foreign page in the top frame: no relay there, no handler either.
    evaluate("location.href = '" + foreign.url("/foreign.html") + "'");
    ASSERT_TRUE(
        tasks::testing::eventually([&] { return foreign.report("top.frame").has_value(); }, 30s));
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
      EXPECT_TRUE(tasks::testing::eventually([&] { return !host_->openedURLs().empty(); }, 30s));
      EXPECT_EQ(host_->openedURLs(), std::vector<std::string>{"https://example.test/docs"});
      EXPECT_EQ(evaluate("location.href"), "\"morvek://app/\"");
    });
  }
}

TEST_F(WindowTest, ClosingRunsBeforeCloseWhichMayKeepTheWindowOpen) {
  GtkShell shell(app_.app, testPages("", "default-src 'self'"));
  std::atomic<int> asked = 0;
  WindowShell::Hooks hooks{
      .onStartup = [&] { app_.app->startup(&shell); },
      .beforeClose = [&] { return ++asked == 1; },  // keeps it open the first time only
  };
  shell_ = &shell;
  std::thread driving([&] {
    ASSERT_TRUE(pageLoaded());
    runOnMainThread([&] { gtk_window_close(shell.window()); });
    ASSERT_TRUE(tasks::testing::eventually([&] { return asked == 1; }, 30s));
    EXPECT_EQ(evaluate("document.readyState"), "\"complete\"");  // still open
    kill(getpid(), SIGTERM);  // closes the window like the close button
  });
  const auto ran = shell.run(hooks);
  driving.join();
  EXPECT_TRUE(ran.has_value());
  EXPECT_EQ(asked, 2);
}

TEST_F(WindowTest, TheFolderChooserAsksForFoldersOnly) {
  GtkShell shell(app_.app, testPages("", "default-src 'self'"));
  tasks::testing::TempDir folder;
  runWindow(shell, [&] {
    ASSERT_TRUE(pageLoaded());
    // Answers the dialog once it shows (and, to accept, once it shows `folder`), after
    // checking how it was set up.
    auto answer = [&](bool accept) {
      std::promise<void> answered;
      bool checked = false;
      std::function<void()> look = [&] {
        GtkFileChooserDialog* dialog = nullptr;
        GList* windows = gtk_window_list_toplevels();
        for (GList* item = windows; item != nullptr; item = item->next) {
          if (GTK_IS_FILE_CHOOSER_DIALOG(item->data)) dialog = GTK_FILE_CHOOSER_DIALOG(item->data);
        }
        g_list_free(windows);
        auto again = [&] {
          g_timeout_add(
              50,
              [](gpointer look) -> gboolean {
                (*static_cast<std::function<void()>*>(look))();
                return G_SOURCE_REMOVE;
              },
              &look);
        };
        if (dialog == nullptr) return again();
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
        if (!checked) {
          checked = true;
          EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)), "Choose a project folder");
          EXPECT_EQ(gtk_file_chooser_get_action(chooser), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
          EXPECT_FALSE(gtk_file_chooser_get_create_folders(chooser));
          EXPECT_FALSE(gtk_file_chooser_get_show_hidden(chooser));
          if (accept) gtk_file_chooser_set_current_folder(chooser, folder.path().c_str());
        }
        if (accept) {
          char* shown = gtk_file_chooser_get_current_folder(chooser);
          const bool ready = shown != nullptr && folder.path() == shown;
          g_free(shown);
          if (!ready) return again();
        }
        gtk_dialog_response(GTK_DIALOG(dialog), accept ? GTK_RESPONSE_ACCEPT : GTK_RESPONSE_CANCEL);
        answered.set_value();
      };
      runOnMainThread([&] { look(); });
      answered.get_future().wait();
    };

    auto cancelled = std::async(std::launch::async,
                                [&] { return shell.chooseDirectory("Choose a project folder"); });
    answer(false);
    auto none = cancelled.get();
    ASSERT_TRUE(none.has_value());
    EXPECT_FALSE(none->has_value());

    auto chosen = std::async(std::launch::async,
                             [&] { return shell.chooseDirectory("Choose a project folder"); });
    answer(true);
    auto folderChosen = chosen.get();
    ASSERT_TRUE(folderChosen.has_value());
    EXPECT_EQ(folderChosen->value_or(""), folder.path().string());
  });
}

}  // namespace
}  // namespace morvek::app
