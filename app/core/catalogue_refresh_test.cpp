/*
 * Drives refreshCatalogue against a real database file in a temporary home and checks two things
 * after each refresh: the slugs in the table and the lines logged. Most tests take the manifest
 * from a stub, while one serves it over loopback to exercise the default source. Together they
 * separate an unusable manifest, which is only logged, from a failed reconciliation, which is
 * returned.
 */
#include "core/catalogue_refresh.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <optional>

#include "database/test_helpers.hpp"
#include "log/log.hpp"
#include "testing/loopback_server.hpp"
#include "testing/scoped_env.hpp"
#include "testing/temp_dir.hpp"

namespace morvek::app {
namespace {

using base::testing::LoopbackServer;
using base::testing::ScopedEnv;
using base::testing::TempHome;
using testing::ManifestStub;
using testing::MemoryKeyStore;
using testing::RawDatabase;

// The version is inserted as raw JSON, so the caller supplies the quotes: "\"1\"" gives the string
// "1", while "1" gives a number.
std::string manifestOf(const std::string& entries, const std::string& version = "\"1\"") {
  return R"({"version": )" + version + R"(, "templates": [)" + entries + "]}";
}

// Values go in unescaped. entry("a", "Alpha") gives {"id": "a", "name": "Alpha", "template_path":
// "templates/a"}.
std::string entry(const std::string& id, const std::string& name) {
  return R"({"id": ")" + id + R"(", "name": ")" + name + R"(", "template_path": "templates/)" + id +
         R"("})";
}

class CatalogueRefreshTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log::setOutputForTesting([this](std::string_view line) {
      std::lock_guard guard(logMutex_);
      logLines_.emplace_back(line);
    });
    auto db = Database::NewDatabase(path_, {.keyStore = std::make_shared<MemoryKeyStore>()});
    ASSERT_TRUE(db.has_value()) << db.error().message();
    db_ = std::move(*db);
  }
  // The sink captures this fixture, so it has to be removed before the fixture is destroyed.
  void TearDown() override { log::setOutputForTesting({}); }

  std::vector<std::string> logged(std::string_view part) {
    std::lock_guard guard(logMutex_);
    std::vector<std::string> found;
    for (const auto& line : logLines_) {
      if (line.find(part) != std::string::npos) found.push_back(line);
    }
    return found;
  }
  void forgetLog() {
    std::lock_guard guard(logMutex_);
    logLines_.clear();
  }
  std::vector<std::string> slugs() {
    // Reads the table over a connection of its own, not through db_, so the check does not depend
    // on the class under test.
    return RawDatabase(path_).column("SELECT slug FROM templates ORDER BY id");
  }

  // Declared first because path_ is built from it; it is also destroyed last, after db_ has gone.
  TempHome home_;
  std::string path_ = home_ / "config/morvek/morvek.db";
  std::unique_ptr<Database> db_;
  ManifestStub manifest_;
  std::mutex logMutex_;  // guards logLines_
  std::vector<std::string> logLines_;
};

TEST_F(CatalogueRefreshTest, AFetchedManifestIsReconciledAndCounted) {
  manifest_.serve(manifestOf(entry("a", "Alpha") + "," + entry("b", "Beta")));
  ASSERT_TRUE(refreshCatalogue(*db_, manifest_.source()));
  EXPECT_EQ(slugs(), (std::vector<std::string>{"a", "b"}));
  const auto fetched = logged("templates manifest fetched");
  ASSERT_EQ(fetched.size(), 1u);
  EXPECT_NE(fetched[0].find("count=2"), std::string::npos) << fetched[0];
}

TEST_F(CatalogueRefreshTest, UnusableManifestsLeaveTheTableAsItWas) {
  // Stores "a" first. The cases below carry "x" or no entry at all, so a manifest wrongly applied
  // would show in the slugs.
  manifest_.serve(manifestOf(entry("a", "Alpha")));
  ASSERT_TRUE(refreshCatalogue(*db_, manifest_.source()));
  struct Case {
    std::optional<std::string> manifest;  // none: the source fails with `cause`
    std::string cause;
  };
  // In order: no manifest, an unsupported version, a version that is a number and not a string,
  // and JSON cut off in the middle. The backslashes in the second cause are literal, because the
  // log line escapes the quotes inside its value.
  const Case cases[] = {
      {std::nullopt, "fetching http://templates.invalid/: HTTP 404"},
      {manifestOf(entry("x", "X"), "\"2\""),
       R"(manifest version \"2\" is not supported (want \"1\"); upgrade morvek)"},
      {manifestOf(entry("x", "X"), "1"), "parsing manifest"},
      {R"({"version": "1", "templates": [)", "parsing manifest"},
  };
  for (const Case& c : cases) {
    if (c.manifest) {
      manifest_.serve(*c.manifest);
    } else {
      manifest_.failWith(c.cause);
    }
    // Drops the lines of the earlier refreshes, so that exactly one warning can be expected per
    // case.
    forgetLog();
    EXPECT_TRUE(refreshCatalogue(*db_, manifest_.source())) << c.cause;
    EXPECT_EQ(slugs(), std::vector<std::string>{"a"}) << c.cause;
    const auto warnings = logged("templates manifest unavailable");
    ASSERT_EQ(warnings.size(), 1u) << c.cause;
    EXPECT_NE(warnings[0].find("level=WARN"), std::string::npos);
    EXPECT_NE(warnings[0].find(c.cause), std::string::npos) << warnings[0];
  }
}

// The program's source fetches the manifest from the address that MORVEK_TEMPLATES_URL
// names, anew at every refresh.
TEST_F(CatalogueRefreshTest, ByDefaultTheManifestIsFetchedFromItsAddress) {
  // The handler runs on the server's threads while the test changes the status.
  std::mutex mutex;  // guards status
  int status = 200;
  LoopbackServer site([&](httplib::Server& server) {
    server.Get("/templates.json", [&](const httplib::Request&, httplib::Response& response) {
      std::lock_guard guard(mutex);
      response.status = status;
      // The same valid manifest is sent with the 404 too, so it is the status alone that makes the
      // second answer unusable.
      response.set_content(manifestOf(entry("a", "Alpha")), "application/json");
    });
  });
  ScopedEnv address("MORVEK_TEMPLATES_URL", site.url("/templates.json"));
  ASSERT_TRUE(refreshCatalogue(*db_));
  EXPECT_EQ(slugs(), std::vector<std::string>{"a"});

  {
    // The lock is confined to this block: held across the refresh below, it would block the
    // handler that has to answer it.
    std::lock_guard guard(mutex);
    status = 404;
  }
  ASSERT_TRUE(refreshCatalogue(*db_));
  EXPECT_EQ(slugs(), std::vector<std::string>{"a"});
  const auto warnings = logged("templates manifest unavailable");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("fetching " + site.url("/templates.json") + ": HTTP 404"),
            std::string::npos)
      << warnings[0];
}

TEST_F(CatalogueRefreshTest, AnEntryWithoutIdStopsTheStart) {
  manifest_.serve(manifestOf(entry("", "Nameless")));
  // The manifest itself parses, so this is not the case that is merely logged: the store refuses
  // the empty slug, and that error is returned.
  auto refreshed = refreshCatalogue(*db_, manifest_.source());
  ASSERT_FALSE(refreshed.has_value());
  EXPECT_EQ(refreshed.error().message(),
            "failed to seed data: template \"Nameless\" has empty slug; cannot reconcile");
}

}  // namespace
}  // namespace morvek::app
