/*
 * Exercises the icon and readme lookups against a database file and an HTTP server on loopback.
 * SetUp captures log lines, serves a manifest with two templates and calls reopen, which fills the
 * store from it. The tests then compare the returned text with the stored row, the count of icon
 * requests and the captured warnings. The server's handlers run on other threads than the test, so
 * the counters and settings they share with it are guarded by mutex_.
 */
#include "core/template_texts.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <thread>

#include "database/test_helpers.hpp"
#include "log/log.hpp"
#include "testing/loopback_server.hpp"
#include "testing/scoped_env.hpp"
#include "testing/temp_dir.hpp"

namespace morvek::app {
namespace {

using base::testing::LoopbackServer;
using base::testing::ScopedEnv;
using base::testing::TempDir;

class TemplateTextsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Installed before the manifest and database are set up, so that lines they log are captured
    // too.
    log::setOutputForTesting([this](std::string_view line) {
      std::lock_guard guard(mutex_);
      lines_.emplace_back(line);
    });
    // Alpha points both of its texts at the loopback host; Beta has neither address and gives the
    // cases with nothing to download.
    manifest_.serve(R"({"version": "1", "templates": [{"id": "a", "name": "Alpha",
        "template_path": "a", "icon_url": ")" +
                    server_.url("/icon.svg") + R"(", "readme_url": ")" + server_.url("/readme.md") +
                    R"("}, {"id": "b", "name": "Beta", "template_path": "b"}]})");
    reopen();
  }
  // The log callback captures this fixture, so it must be dropped before the members it writes to
  // are destroyed.
  void TearDown() override { log::setOutputForTesting({}); }

  void reopen() {
    // The old handle is closed before the same file is opened again, so a text found afterwards
    // came from the file and not from memory.
    db_.reset();
    auto db = Database::NewDatabase(dir_ / "morvek.db", {.keyStore = keyStore_});
    ASSERT_TRUE(db.has_value()) << db.error().message();
    db_ = std::move(*db);
    ASSERT_TRUE(db_->reconcileCatalogue(manifest_.templates().value()));
    // The ids are taken by position, so Alpha has to come before Beta in this list.
    const auto templates = db_->GetAllTemplates().value();
    alpha_ = templates[0].ID;
    beta_ = templates[1].ID;
  }
  int iconRequests() {
    std::lock_guard guard(mutex_);
    return iconRequests_;
  }
  std::vector<std::string> logged(std::string_view part) {
    std::lock_guard guard(mutex_);
    std::vector<std::string> found;
    for (const auto& line : lines_) {
      if (line.find(part) != std::string::npos) found.push_back(line);
    }
    return found;
  }

  // With holdAnswers_, a request is answered only once both the icon and the readme were
  // asked for (or after 10 seconds), so that both fetches run at the same time.
  void holdUntilBothAsked(std::unique_lock<std::mutex>& lock) {
    if (!holdAnswers_) return;
    ++heldRequests_;
    bothAsked_.notify_all();
    // Waiting releases the caller's lock on mutex_, which lets the other handler in. The first
    // request raises the count to 1 and waits; the second raises it to 2, wakes the first and
    // passes straight through.
    bothAsked_.wait_for(lock, std::chrono::seconds(10), [this] { return heldRequests_ >= 2; });
  }

  // The icon and readme host.
  void hostRoutes(httplib::Server& server) {
    server.Get("/icon.svg", [this](const httplib::Request&, httplib::Response& response) {
      std::unique_lock lock(mutex_);
      holdUntilBothAsked(lock);
      // Failed answers are counted as well, which is how a test sees that a download was tried
      // again.
      ++iconRequests_;
      response.status = iconStatus_;
      // One attribute and one element that must go, and a circle that must survive, so that an
      // icon emptied altogether does not pass.
      response.set_content(
          R"svg(<svg xmlns="http://www.w3.org/2000/svg" onload="alert(1)"><script>alert(2)</script><circle r="4"/></svg>)svg",
          "image/svg+xml");
    });
    server.Get("/readme.md", [this](const httplib::Request&, httplib::Response& response) {
      std::unique_lock lock(mutex_);
      holdUntilBothAsked(lock);
      response.set_content("# Readme\n<b>raw</b>\n", "text/markdown");
    });
  }

  std::mutex mutex_;  // guards the fields below
  std::vector<std::string> lines_;
  int iconRequests_ = 0;
  int iconStatus_ = 200;
  bool holdAnswers_ = false;
  int heldRequests_ = 0;
  std::condition_variable bothAsked_;

  TempDir dir_;
  // Members are destroyed in reverse order: the server goes before the mutex and counters its
  // handlers use. It must also precede manifestAddress_, whose initialiser asks it for a URL.
  LoopbackServer server_{[this](httplib::Server& server) { hostRoutes(server); }};
  // Served from loopback like the icons and readmes, which lets them be fetched.
  ScopedEnv manifestAddress_{"MORVEK_TEMPLATES_URL", server_.url("/templates.json")};
  testing::ManifestStub manifest_;
  std::shared_ptr<KeyStore> keyStore_ = std::make_shared<testing::MemoryKeyStore>();
  // Declared after dir_, so that the database is closed before dir_ is destroyed.
  std::unique_ptr<Database> db_;
  int64_t alpha_ = 0, beta_ = 0;
};

TEST_F(TemplateTextsTest, IconsAreSanitisedDownloadedOnceAndCached) {
  const std::string icon = getTemplateIcon(*db_, alpha_);
  EXPECT_NE(icon.find("<circle"), std::string::npos) << icon;
  EXPECT_EQ(icon.find("script"), std::string::npos) << icon;
  EXPECT_EQ(icon.find("onload"), std::string::npos) << icon;
  EXPECT_EQ(db_->GetTemplateByID(alpha_).value().IconSVG, icon);

  // From the cache from now on, also after a restart and a manifest refresh.
  EXPECT_EQ(getTemplateIcon(*db_, alpha_), icon);
  reopen();
  EXPECT_EQ(getTemplateIcon(*db_, alpha_), icon);
  EXPECT_EQ(iconRequests(), 1);
}

TEST_F(TemplateTextsTest, StoredIconsAreSanitisedOnTheWayOut) {
  // The markup goes straight into the store, past the download path, so each of the three ways of
  // reading it has to sanitise by itself.
  Template alpha = db_->GetTemplateByID(alpha_).value();
  alpha.IconSVG =
      R"svg(<svg xmlns="http://www.w3.org/2000/svg"><script>x()</script><rect/></svg>)svg";
  ASSERT_TRUE(db_->UpdateTemplate(alpha));
  for (const std::string& icon : {getTemplateIcon(*db_, alpha_), getTemplate(*db_, alpha_)->IconSVG,
                                  getTemplates(*db_)->at(0).IconSVG}) {
    EXPECT_NE(icon.find("<rect"), std::string::npos) << icon;
    EXPECT_EQ(icon.find("script"), std::string::npos) << icon;
  }
  EXPECT_EQ(iconRequests(), 0);
}

TEST_F(TemplateTextsTest, MissingTextsAndFailedDownloadsGiveEmptyText) {
  EXPECT_EQ(getTemplateIcon(*db_, 9999), "");
  EXPECT_EQ(getTemplateIcon(*db_, beta_), "");  // no address
  EXPECT_EQ(getTemplateReadme(*db_, beta_), "");
  // An unknown id and a template without an address are normal cases and log no warning; only a
  // failed download does.
  EXPECT_TRUE(logged("level=WARN").empty());

  {
    std::lock_guard guard(mutex_);
    iconStatus_ = 404;
  }
  EXPECT_EQ(getTemplateIcon(*db_, alpha_), "");
  EXPECT_EQ(getTemplateIcon(*db_, alpha_), "");  // not cached: tried again
  EXPECT_EQ(iconRequests(), 2);
  const auto warnings = logged("failed to fetch icon");
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_NE(warnings[0].find("HTTP 404 from " + server_.url("/icon.svg")), std::string::npos)
      << warnings[0];
  EXPECT_NE(warnings[0].find("id=" + std::to_string(alpha_)), std::string::npos) << warnings[0];
}

// Both fetches read the row before either text is cached; each must cache only its own.
TEST_F(TemplateTextsTest, IconAndReadmeFetchedTogetherAreBothCached) {
  {
    std::lock_guard guard(mutex_);
    holdAnswers_ = true;
  }
  std::string icon;
  std::string readme;
  {
    // Both threads are joined at the end of this block, so the two strings are complete when they
    // are read below.
    std::jthread iconFetch([&] { icon = getTemplateIcon(*db_, alpha_); });
    std::jthread readmeFetch([&] { readme = getTemplateReadme(*db_, alpha_); });
  }
  EXPECT_NE(icon.find("<circle"), std::string::npos) << icon;
  EXPECT_EQ(readme, "# Readme\n<b>raw</b>\n");
  const Template stored = db_->GetTemplateByID(alpha_).value();
  EXPECT_EQ(stored.IconSVG, icon);
  EXPECT_EQ(stored.ReadmeMarkdown, readme);
}

TEST_F(TemplateTextsTest, LoggedAddressesHoldNoCredentials) {
  Template beta = db_->GetTemplateByID(beta_).value();
  const std::string host = server_.url("").substr(std::string_view("http://").size());
  // The server has no such route and answers 404, which puts this address into the warning.
  beta.IconURL = "http://user:secretpw@" + host + "/gone.svg?token=hunter2#key=also-secret";
  ASSERT_TRUE(db_->UpdateTemplate(beta));

  EXPECT_EQ(getTemplateIcon(*db_, beta_), "");
  const auto warnings = logged("failed to fetch icon");
  ASSERT_EQ(warnings.size(), 1u);
  const std::string clean = "http://" + host + "/gone.svg";
  EXPECT_NE(warnings[0].find("url=" + clean + " "), std::string::npos) << warnings[0];
  // The closing quote right after the path shows that neither query nor fragment follows it.
  EXPECT_NE(warnings[0].find("HTTP 404 from " + clean + "\""), std::string::npos) << warnings[0];
  for (const char* secret : {"user", "secretpw", "hunter2", "also-secret"}) {
    EXPECT_EQ(warnings[0].find(secret), std::string::npos) << secret << " in " << warnings[0];
  }
}

// The icon and readme host is on loopback: that is refused unless the manifest is served
// from such an address too.
TEST_F(TemplateTextsTest, ManifestOnTheInternetCannotPointIntoTheMachine) {
  // Set after SetUp, so the stored rows still point at loopback and only the lookups see a public
  // manifest address.
  const ScopedEnv internetManifest("MORVEK_TEMPLATES_URL",
                                   "https://templates.invalid/templates.json");
  EXPECT_EQ(getTemplateIcon(*db_, alpha_), "");
  EXPECT_EQ(getTemplateReadme(*db_, alpha_), "");
  EXPECT_EQ(iconRequests(), 0);
  for (const char* warning : {"failed to fetch icon", "failed to fetch readme"}) {
    const auto lines = logged(warning);
    ASSERT_EQ(lines.size(), 1u) << warning;
    EXPECT_NE(lines[0].find("refusing to connect to 127.0.0.1: not a public address"),
              std::string::npos)
        << lines[0];
  }
  const Template alpha = db_->GetTemplateByID(alpha_).value();
  EXPECT_EQ(alpha.IconSVG, "");
  EXPECT_EQ(alpha.ReadmeMarkdown, "");
}

TEST_F(TemplateTextsTest, ReadmesAreCachedAsTheyCame) {
  EXPECT_EQ(getTemplateReadme(*db_, alpha_), "# Readme\n<b>raw</b>\n");
  EXPECT_EQ(db_->GetTemplateByID(alpha_).value().ReadmeMarkdown, "# Readme\n<b>raw</b>\n");
}

}  // namespace
}  // namespace morvek::app
