#pragma once

// An App over a real store in a temporary directory (its manifest given in memory), and a
// window shell that records what the App asks of it.

#include <deque>
#include <mutex>

#include "core/app.hpp"
#include "core/catalogue_refresh.hpp"
#include "database/test_helpers.hpp"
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
  tasks::Result<std::optional<std::string>> chooseDirectory(const std::string& title) override {
    std::lock_guard guard(mutex);
    titles.push_back(title);
    if (answers.empty()) return std::optional<std::string>();
    auto next = answers.front();
    answers.pop_front();
    return next;
  }
  void raiseWindow() override {}
  tasks::Result<void> run(const Hooks&) override { return {}; }

  std::mutex mutex;  // guards the fields below
  std::vector<std::pair<std::string, nlohmann::ordered_json>> events;
  std::vector<std::string> opened;
  std::vector<std::string> titles;
  std::deque<std::optional<std::string>> answers;
};

struct TestApp {
  // The catalogue holds one template, "Alpha".
  TestApp()
      : TestApp(ManifestStub(R"({"version": "1", "templates": [{"id": "a", "name": "Alpha",)"
                             R"( "template_path": "a"}]})")
                    .source()) {}
  // The catalogue as `manifestSource` gives it at start.
  explicit TestApp(ManifestSource manifestSource) {
    auto opened =
        Database::NewDatabase(dir / "morvek.db", {.keyStore = std::make_shared<MemoryKeyStore>()});
    db = std::move(*opened);
    (void)refreshCatalogue(*db, manifestSource);
    app = std::make_shared<App>(db, NewAuthClient("https://platform.invalid"),
                                std::make_shared<tasks::ShellExecutor>(
                                    std::nullopt, tasks::NewProcTracker(), tasks::linuxHost()));
    app->startup(&shell);
  }

  tasks::testing::TempDir dir;
  // The runs' logs go to the test's own state directory.
  tasks::testing::ScopedEnv stateHome{"XDG_STATE_HOME", dir / "state"};
  std::shared_ptr<Database> db;
  RecordingShell shell;
  std::shared_ptr<App> app;
};

}  // namespace morvek::app::testing
