#pragma once

// An App over a real store in a temporary directory (its manifest given in memory), and a
// window shell that records what the App asks of it: the in-process application that the
// concerns' suites drive directly and the bridge suites drive through a shell.

#include <algorithm>
#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "core/app.hpp"
#include "core/catalogue_refresh.hpp"
#include "database/test_helpers.hpp"
#include "log/log.hpp"
#include "testing/eventually.hpp"
#include "testing/scoped_env.hpp"
#include "testing/temp_dir.hpp"

namespace morvek::app::testing {

class RecordingShell final : public WindowShell {
 public:
  void emit(const std::string& event, const nlohmann::ordered_json& payload) override {
    std::lock_guard guard(mutex);
    events.emplace_back(event, payload);
  }
  void openURL(const std::string& url) override {
    std::lock_guard guard(mutex);
    opened.push_back(url);
  }
  base::Result<std::optional<std::string>> chooseDirectory(const std::string& title) override {
    std::lock_guard guard(mutex);
    titles.push_back(title);
    if (answers.empty()) return std::optional<std::string>();
    auto next = answers.front();
    answers.pop_front();
    return next;
  }
  void raiseWindow() override {
    std::lock_guard guard(mutex);
    ++raised;
  }
  base::Result<void> run(const Hooks&) override { return {}; }

  // The payloads of the events named `name` so far, in the order they came.
  std::vector<nlohmann::ordered_json> payloadsOf(const std::string& name) {
    std::lock_guard guard(mutex);
    std::vector<nlohmann::ordered_json> payloads;
    for (const auto& [event, payload] : events) {
      if (event == name) payloads.push_back(payload);
    }
    return payloads;
  }
  size_t count(const std::string& name) { return payloadsOf(name).size(); }
  // The payload of the `nth` (from 1) event named `name`, waiting up to two minutes for it;
  // null when it did not come.
  nlohmann::ordered_json awaitEvent(const std::string& name, size_t nth) {
    if (!base::testing::eventually([&] { return count(name) >= nth; }, std::chrono::minutes(2))) {
      return nullptr;
    }
    return payloadsOf(name)[nth - 1];
  }
  std::vector<std::string> openedURLs() {
    std::lock_guard guard(mutex);
    return opened;
  }

  std::mutex mutex;  // guards the fields below
  std::vector<std::pair<std::string, nlohmann::ordered_json>> events;
  std::vector<std::string> opened;
  std::vector<std::string> titles;
  std::deque<std::optional<std::string>> answers;
  int raised = 0;
};

// The message of a failed outcome; "succeeded" when it did not fail.
template <typename T>
std::string errorOf(const Result<T>& outcome) {
  return outcome ? std::string("succeeded") : outcome.error().message();
}

// A manifest listing these template entries.
inline ManifestSource manifestOf(const nlohmann::json& templates) {
  return ManifestStub(nlohmann::json{{"version", "1"}, {"templates", templates}}.dump()).source();
}

// The log's lines for the scope.
class CapturedLog {
 public:
  CapturedLog() {
    log::setOutputForTesting([this](std::string_view line) {
      std::lock_guard guard(mutex_);
      lines_.emplace_back(line);
    });
  }
  ~CapturedLog() { log::setOutputForTesting({}); }
  CapturedLog(const CapturedLog&) = delete;
  CapturedLog& operator=(const CapturedLog&) = delete;

  // How many lines so far hold the text.
  int linesWith(const std::string& text) {
    std::lock_guard guard(mutex_);
    return static_cast<int>(std::ranges::count_if(
        lines_, [&](const std::string& line) { return line.find(text) != std::string::npos; }));
  }
  bool mentions(const std::string& text) { return linesWith(text) > 0; }

 private:
  std::mutex mutex_;  // guards lines_
  std::vector<std::string> lines_;
};

// The catalogue's single template unless a test gives its own manifest.
inline ManifestSource alphaManifest() {
  return ManifestStub(R"({"version": "1", "templates": [{"id": "a", "name": "Alpha",)"
                      R"( "template_path": "a"}]})")
      .source();
}

// The App's options in tests: a failed command's connectivity check dials a loopback port
// where nothing listens, so it answers "offline" at once and nothing leaves the machine; a
// sign-in that no browser completes gives up within a minute.
inline AppOptions testOptions() {
  return {.signInTimeLimit = std::chrono::minutes(1), .probeEndpoints = {{"127.0.0.1", 1}}};
}

struct TestApp {
  // The catalogue as `manifestSource` gives it at start; `options` as the test sets them.
  explicit TestApp(ManifestSource manifestSource = alphaManifest(),
                   AppOptions options = testOptions()) {
    auto opened =
        Database::NewDatabase(dir / "morvek.db", {.keyStore = std::make_shared<MemoryKeyStore>()});
    db = std::move(*opened);
    (void)refreshCatalogue(*db, manifestSource);
    app = std::make_shared<App>(db, NewAuthClient("https://platform.invalid"),
                                std::make_shared<tasks::ShellExecutor>(
                                    std::nullopt, tasks::NewProcTracker(), tasks::linuxHost()),
                                std::move(options));
    app->startup(&shell);
  }

  // The id of the catalogue's template with this slug; -1 when there is none.
  int64_t templateID(const std::string& slug) const {
    const auto templates = app->catalogue().GetTemplates();
    if (!templates) return -1;
    for (const Template& found : *templates) {
      if (found.Slug == slug) return found.ID;
    }
    return -1;
  }

  // A setting as the store holds it; missing reads as empty.
  std::string setting(const std::string& key) const {
    auto value = db->GetSetting(key);
    return value ? *value : "";
  }

  base::testing::TempDir dir;
  // The runs' logs go to the test's own state directory.
  base::testing::ScopedEnv stateHome{"XDG_STATE_HOME", dir / "state"};
  std::shared_ptr<Database> db;
  RecordingShell shell;
  std::shared_ptr<App> app;
};

}  // namespace morvek::app::testing
