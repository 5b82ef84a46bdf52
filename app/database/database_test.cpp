/*
 * Tests the settings and template store against a database file in a temporary home directory. The
 * fixture stands in for everything around the store: a stub supplies the template manifest, an
 * in-memory key store holds the encryption key, and a callback collects log lines. Dropping the
 * store and opening it again on the same path with the same key store plays a restart of the
 * application. Raw connections beside the store prepare old layouts, shift times and look at what
 * really reached the file.
 */
#include "database/database.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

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

// Builds the manifest text. The version is spliced in as raw JSON, so a string needs its own
// quotes, as in the default; passing 2 would give a number. One entry-free call gives {"version":
// "1", "templates": []}.
std::string manifestOf(const std::vector<nlohmann::json>& entries,
                       const std::string& version = "\"1\"") {
  // Starts as an array on purpose: a default json value is null, and an empty list would then be
  // dumped as null instead of [].
  nlohmann::json list = nlohmann::json::array();
  for (const auto& entry : entries) list.push_back(entry);
  return R"({"version": )" + version + R"(, "templates": )" + list.dump() + "}";
}

// Derives the other fields from id and name, so two entries with one id differ only in name,
// description and perhaps icon address. The template path is "templates/" plus the id, which is
// what lets entry "kept" meet an old row stored under templates/kept.
nlohmann::json entry(const std::string& id, const std::string& name,
                     const std::string& iconURL = "") {
  return {{"id", id},
          {"name", name},
          {"description", name + " description"},
          {"category", "web"},
          {"repo_url", "https://example.invalid/" + id},
          {"template_path", "templates/" + id},
          {"bootstrap_url", "https://example.invalid/" + id + "/bootstrap.yaml"},
          {"icon_url", iconURL}};
}

// SetUp only hooks the log and opens no store, so a test can first put an old database file in
// place, change the manifest or swap the key store.
class DatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The callback may run on a thread other than the test's, hence the lock; it copies the line
    // because a string_view need not outlive the call.
    log::setOutputForTesting([this](std::string_view line) {
      std::lock_guard guard(logMutex_);
      logLines_.emplace_back(line);
    });
  }
  // The callback holds a pointer to this fixture, so it has to be removed before the members it
  // writes to are destroyed.
  void TearDown() override { log::setOutputForTesting({}); }

  // Opens the store and, unless the stub fails, hands it the stub's templates.
  Result<std::unique_ptr<Database>> open() {
    auto db = MORVEK_TRY(Database::NewDatabase(path_, {.keyStore = keyStore_}));
    if (auto templates = manifest_.templates()) MORVEK_TRY(db->reconcileCatalogue(*templates));
    return db;
  }
  // Returns null after a reported failure: ASSERT macros cannot be used in a function that returns
  // a value, so the test is marked as failed but goes on. The message is evaluated only when the
  // expectation fails, so error() is not called on a good result.
  std::unique_ptr<Database> openOrDie() {
    auto db = open();
    EXPECT_TRUE(db.has_value()) << db.error().message();
    return db ? std::move(*db) : nullptr;
  }
  // Hands out copies made under the lock, so a caller can count or compare them while logging goes
  // on.
  std::vector<std::string> logged(std::string_view part) {
    std::lock_guard guard(logMutex_);
    std::vector<std::string> found;
    for (const auto& line : logLines_) {
      if (line.find(part) != std::string::npos) found.push_back(line);
    }
    return found;
  }
  // Reads the file through its own connection, so it works whether or not a test holds a store
  // open. Ordering by id gives the order of insertion.
  std::vector<std::string> slugs() {
    return RawDatabase(path_).column("SELECT slug FROM templates ORDER BY id");
  }

  // Has to stand before path_, whose initializer uses it. Members are destroyed in reverse order,
  // so the directory also outlasts the other members.
  TempHome home_;
  ManifestStub manifest_;
  std::string path_ = home_ / "config/morvek/morvek.db";
  // The fixture keeps its own reference, so a key saved during one start is still there for the
  // next. Tests replace the pointer to play a start with a different key store.
  std::shared_ptr<KeyStore> keyStore_ = std::make_shared<MemoryKeyStore>();
  std::mutex logMutex_;  // guards logLines_
  std::vector<std::string> logLines_;
};

TEST_F(DatabaseTest, FreshFileGetsTheLayoutAndDefaultSettings) {
  auto db = openOrDie();
  RawDatabase raw(path_);
  // SQLite lists its internal tables here as well, such as sqlite_sequence for AUTOINCREMENT
  // columns; the filter leaves them out.
  EXPECT_EQ(raw.column("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE "
                       "'sqlite_%' ORDER BY name"),
            (std::vector<std::string>{"recent_projects", "settings", "templates"}));
  // Columns come back in table order, so this pins their order as well as their names.
  EXPECT_EQ(raw.column("SELECT name FROM pragma_table_info('templates')"),
            (std::vector<std::string>{"id", "slug", "name", "icon_svg", "icon_url", "description",
                                      "readme_markdown", "readme_url", "repo_url", "bootstrap_url",
                                      "cowork_prompt_url", "template_path", "category",
                                      "created_at", "updated_at"}));
  // WAL mode is recorded in the file itself, which is why a separate connection sees it too.
  EXPECT_EQ(raw.column("PRAGMA journal_mode"), std::vector<std::string>{"wal"});
  // Compares parsed JSON, so spacing and escaping in the stored text do not matter.
  const auto devHome = nlohmann::json::parse(db->GetSetting("dev_home_dir").value());
  EXPECT_EQ(devHome, (nlohmann::json{{"value", home_ / "morvek-development"}}));

  // A user's choice survives the next start.
  ASSERT_TRUE(db->SetSetting("dev_home_dir", R"({"value":"/elsewhere"})").has_value());
  db.reset();
  EXPECT_EQ(openOrDie()->GetSetting("dev_home_dir").value(), R"({"value":"/elsewhere"})");
}

// The oldest templates table has neither a slug nor a template path by which an entry could claim
// a row. Its rows go, while settings and recent projects must come through with their content.
TEST_F(DatabaseTest, OldLayoutsAreMigrated) {
  // SQLite creates a missing database file but not the directories above it.
  std::filesystem::create_directories(home_ / "config/morvek");
  {
    // The inner scope ends this connection before the store opens the file and changes its tables.
    RawDatabase raw(path_);
    raw.exec(
        "CREATE TABLE templates (id INTEGER PRIMARY KEY, name TEXT, repo_path TEXT);"
        "INSERT INTO templates (name, repo_path) VALUES ('old', 'x');"
        "CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);"
        "INSERT INTO settings VALUES ('install_mode', 'cowork');"
        "CREATE TABLE recent_projects (path TEXT PRIMARY KEY, name TEXT NOT NULL, "
        "opened_at DATETIME DEFAULT CURRENT_TIMESTAMP);"
        "INSERT INTO recent_projects (path, name) VALUES ('/p/a', 'a');");
  }
  auto db = openOrDie();
  RawDatabase raw(path_);
  EXPECT_TRUE(raw.column("SELECT name FROM pragma_table_info('templates') WHERE name = 'repo_path'")
                  .empty());
  EXPECT_TRUE(slugs().empty());
  EXPECT_EQ(db->GetSetting("install_mode").value(), "cowork");
  EXPECT_EQ(db->GetRecentProjects(5).value().size(), 1u);
}

// This layout already has template_path but lacks category, slug and the icon, readme, bootstrap
// and prompt addresses. The test takes two starts: the first shows the migration alone, the second
// what reconciling does with the migrated rows.
TEST_F(DatabaseTest, IntermediateLayoutGainsColumnsAndAnEntryAdoptsItsRow) {
  std::filesystem::create_directories(home_ / "config/morvek");
  {
    RawDatabase raw(path_);
    raw.exec(
        "CREATE TABLE templates (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, "
        "icon_svg TEXT NOT NULL DEFAULT '', description TEXT NOT NULL, "
        "readme_markdown TEXT NOT NULL DEFAULT '', repo_url TEXT NOT NULL, "
        "template_path TEXT NOT NULL, created_at DATETIME DEFAULT CURRENT_TIMESTAMP, "
        "updated_at DATETIME DEFAULT CURRENT_TIMESTAMP);"
        "INSERT INTO templates (name, icon_svg, description, repo_url, template_path) VALUES "
        "('Kept', '<svg/>', 'd', 'r', 'templates/kept'), ('Orphan', '', 'd', 'r', 'gone');");
  }
  // Without a manifest the added columns show their defaults.
  manifest_.failWith("no manifest today");
  // The returned store is dropped at once; the call is made for the migration it runs.
  openOrDie();
  RawDatabase raw(path_);
  // In SQL, joining with NULL gives NULL, so this also shows that no added column is NULL. Six
  // values have five bars between them: "starter" followed by five empty texts reads starter|||||.
  EXPECT_EQ(raw.column("SELECT category || '|' || slug || '|' || icon_url || '|' || readme_url || "
                       "'|' || bootstrap_url || '|' || cowork_prompt_url FROM templates"),
            (std::vector<std::string>{"starter|||||", "starter|||||"}));

  // The entry with the same template path adopts the old row (keeping id and icon); the
  // row nobody adopts goes.
  manifest_.serve(manifestOf({entry("kept", "Kept v2")}));
  // Row 1 has an empty slug but the path templates/kept, the same as the entry's, so it is adopted
  // and given the slug. The path "gone" matches no entry, so row 2 is removed.
  auto db = openOrDie();
  auto templates = db->GetAllTemplates().value();
  ASSERT_EQ(templates.size(), 1u);
  EXPECT_EQ(templates[0].ID, 1);
  EXPECT_EQ(templates[0].Slug, "kept");
  EXPECT_EQ(templates[0].Name, "Kept v2");
  EXPECT_EQ(templates[0].IconSVG, "<svg/>");
}

TEST_F(DatabaseTest, SettingsAndTemplatesReportMissingRows) {
  auto db = openOrDie();
  auto missing = db->GetSetting("nope");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message(), "setting 'nope' not found");
  ASSERT_TRUE(db->SetSetting("install_mode", "standard").has_value());
  // Writing a key a second time has to replace its value; the count below would show a second row.
  ASSERT_TRUE(db->SetSetting("install_mode", "cowork").has_value());
  EXPECT_EQ(db->GetSetting("install_mode").value(), "cowork");
  EXPECT_EQ(RawDatabase(path_).column("SELECT COUNT(*) FROM settings WHERE key = 'install_mode'"),
            std::vector<std::string>{"1"});

  auto none = db->GetTemplateByID(42);
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().message(), "template with id 42 not found");

  // Fields not named here keep their defaults. The returned id is the handle for the read, update
  // and delete that follow.
  const int64_t id = db->InsertTemplate({.Slug = "s", .Name = "N", .TemplatePath = "p"}).value();
  Template stored = db->GetTemplateByID(id).value();
  stored.Name = "Renamed";
  ASSERT_TRUE(db->UpdateTemplate(stored).has_value());
  EXPECT_EQ(db->GetTemplateByID(id).value().Name, "Renamed");
  ASSERT_TRUE(db->DeleteTemplate(id).has_value());
  EXPECT_FALSE(db->GetTemplateByID(id).has_value());
}

TEST_F(DatabaseTest, CachingATextWritesOnlyItsColumn) {
  auto db = openOrDie();
  const int64_t id = db->InsertTemplate({.Slug = "s",
                                         .Name = "N",
                                         .IconSVG = "<svg>old</svg>",
                                         .ReadmeMarkdown = "# old",
                                         .TemplatePath = "p"})
                         .value();
  const Template before = db->GetTemplateByID(id).value();
  // A copy of the row read earlier is not written back: a rename meanwhile stays.
  RawDatabase(path_).exec("UPDATE templates SET name = 'Renamed' WHERE id = " + std::to_string(id));

  // Writing back the whole row as read into `before` would turn the name from Renamed into N
  // again.
  ASSERT_TRUE(db->CacheTemplateIcon(id, "<svg>new</svg>"));
  Template after = db->GetTemplateByID(id).value();
  EXPECT_EQ(after.IconSVG, "<svg>new</svg>");
  EXPECT_EQ(after.ReadmeMarkdown, "# old");
  EXPECT_EQ(after.Name, "Renamed");

  // The same check the other way round: the readme write must leave the new icon alone and not
  // bring back the old one.
  ASSERT_TRUE(db->CacheTemplateReadme(id, "# new"));
  after = db->GetTemplateByID(id).value();
  EXPECT_EQ(after.ReadmeMarkdown, "# new");
  EXPECT_EQ(after.IconSVG, "<svg>new</svg>");
  EXPECT_EQ(after.Slug, before.Slug);
  EXPECT_EQ(after.TemplatePath, before.TemplatePath);
}

TEST_F(DatabaseTest, RecentProjectsKeepOneRowPerPathNewestFirst) {
  auto db = openOrDie();
  for (int i = 1; i <= 7; ++i) {
    ASSERT_TRUE(db->AddRecentProject("/p/" + std::to_string(i), "p" + std::to_string(i)));
  }
  // The eighth call repeats a path, so it must rename the existing row, leaving seven rows in all.
  ASSERT_TRUE(db->AddRecentProject("/p/3", "renamed"));
  {
    // Within one second all rows share a time; spread them out to see the order.
    RawDatabase raw(path_);
    for (int i = 1; i <= 7; ++i) {
      // Row 3 gets minute 8 and each other row its own number. Newest first that is 3, 7, 6, 5, 4,
      // and the limit of five cuts off 2 and 1.
      raw.exec("UPDATE recent_projects SET opened_at = datetime('2026-01-01', '+" +
               std::to_string(i == 3 ? 8 : i) + " minutes') WHERE path = '/p/" + std::to_string(i) +
               "'");
    }
  }
  const auto recent = db->GetRecentProjects(5).value();
  std::vector<std::string> order;
  for (const auto& project : recent) order.push_back(project.Path + ":" + project.Name);
  EXPECT_EQ(order,
            (std::vector<std::string>{"/p/3:renamed", "/p/7:p7", "/p/6:p6", "/p/5:p5", "/p/4:p4"}));
  // SQLite's datetime text carries no zone and is in UTC, so the stored 00:08:00 has to come out
  // unshifted.
  EXPECT_EQ(formatUtc(recent[0].OpenedAt), "2026-01-01T00:08:00Z");
}

TEST_F(DatabaseTest, ReconcilesTheCatalogueWithTheManifest) {
  // Two entries share the id b; they must end up as one row, since the slug identifies a template.
  manifest_.serve(manifestOf({entry("a", "Alpha", "https://icons.invalid/a.svg"),
                              entry("b", "Beta"), entry("b", "Beta again")}));
  auto db = openOrDie();
  EXPECT_EQ(slugs(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(db->GetAllTemplates().value()[1].Name, "Beta again");  // the later entry wins

  // Cache an icon, then change the icon address and drop b: a keeps id and icon.
  Template alpha = db->GetAllTemplates().value()[0];
  // Stands for an icon fetched earlier. The manifest entries carry no icon text, so reconciling
  // has nothing to replace it with and must leave it, even when the address changes.
  alpha.IconSVG = "<svg>cached</svg>";
  ASSERT_TRUE(db->UpdateTemplate(alpha));
  db.reset();
  manifest_.serve(manifestOf({entry("a", "Alpha 2", "https://icons.invalid/new.svg")}));
  db = openOrDie();
  auto templates = db->GetAllTemplates().value();
  ASSERT_EQ(templates.size(), 1u);
  EXPECT_EQ(templates[0].ID, alpha.ID);
  EXPECT_EQ(templates[0].IconSVG, "<svg>cached</svg>");
  EXPECT_EQ(templates[0].IconURL, "https://icons.invalid/new.svg");
  EXPECT_EQ(templates[0].Name, "Alpha 2");

  // An empty list removes nothing.
  db.reset();
  manifest_.serve(manifestOf({}));
  db = openOrDie();
  EXPECT_EQ(slugs(), std::vector<std::string>{"a"});
}

// Opening the store touches no network, even with a manifest address that answers.
TEST_F(DatabaseTest, OpeningTheStoreMakesNoRequest) {
  // Atomic because the handler runs on a server thread while the test reads the count.
  std::atomic<int> requests = 0;
  LoopbackServer site([&](httplib::Server& server) {
    server.Get(".*", [&](const httplib::Request&, httplib::Response& response) {
      ++requests;
      response.set_content(manifestOf({entry("a", "Alpha")}), "application/json");
    });
  });
  ScopedEnv address("MORVEK_TEMPLATES_URL", site.url("/templates.json"));
  // The first round creates the file and the second finds it there, so both kinds of start are
  // covered.
  for (int start = 0; start < 2; ++start) {
    // Calls NewDatabase directly, because the fixture's open() would also hand over the stub's
    // templates.
    auto db = Database::NewDatabase(path_, {.keyStore = keyStore_});
    ASSERT_TRUE(db.has_value()) << db.error().message();
  }
  EXPECT_EQ(requests.load(), 0);
  EXPECT_TRUE(slugs().empty());
}

TEST_F(DatabaseTest, AnEntryWithoutIdIsRefused) {
  auto db = openOrDie();
  // The first entry is valid, the second has no slug. One such entry fails the call, and the
  // message uses the name because there is no slug to quote.
  auto refused = db->reconcileCatalogue(
      {{.Slug = "a", .Name = "Alpha", .TemplatePath = "a"}, {.Name = "Nameless"}});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message(), "template \"Nameless\" has empty slug; cannot reconcile");
}

// Reads the raw bytes, without going through SQLite. A file that cannot be opened gives an empty
// string, so an absent log file simply contains nothing.
std::string fileBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream content;
  content << file.rdbuf();
  return content.str();
}

TEST_F(DatabaseTest, CredentialsNeverStandInTheClear) {
  const std::string token = "tok_SECRET_credential_value_1234567890";
  {
    auto db = openOrDie();
    ASSERT_TRUE(db->SetSetting("auth_token", token));
    ASSERT_TRUE(db->SetSetting("api_token", token + "-api"));
    EXPECT_EQ(db->GetSetting("auth_token").value(), token);
    EXPECT_EQ(db->GetSetting("api_token").value(), token + "-api");
    // Recent writes sit in the -wal file until a checkpoint moves them, so both files are
    // searched. This happens while the store is open, since SQLite normally removes the log when
    // the last connection closes.
    for (const std::string& file : {path_, path_ + "-wal"}) {
      EXPECT_EQ(fileBytes(file).find("SECRET_credential"), std::string::npos) << file;
    }
    // Blanking stays plain: empty text means "signed out".
    ASSERT_TRUE(db->SetSetting("api_token", ""));
    EXPECT_EQ(RawDatabase(path_).column("SELECT value FROM settings WHERE key = 'api_token'"),
              std::vector<std::string>{""});
  }
  // The key lives in the credential store: a new start reads the token back.
  EXPECT_EQ(openOrDie()->GetSetting("auth_token").value(), token);
}

TEST_F(DatabaseTest, APlainCredentialIsReadAndSealedOnTheNextWrite) {
  auto db = openOrDie();
  // Written past the store, since SetSetting would seal the value.
  RawDatabase(path_).exec(
      "INSERT INTO settings (key, value) VALUES ('auth_token', 'plain_LEGACY_token_value')");
  EXPECT_EQ(db->GetSetting("auth_token").value(), "plain_LEGACY_token_value");
  ASSERT_TRUE(db->SetSetting("auth_token", "new_SEALED_token_value"));
  EXPECT_EQ(db->GetSetting("auth_token").value(), "new_SEALED_token_value");
  // Replacing a value is not enough by itself: SQLite can leave the old bytes in unused page space
  // or in earlier log frames. The old text must be gone from both files after the write.
  for (const std::string& file : {path_, path_ + "-wal"}) {
    const std::string bytes = fileBytes(file);
    EXPECT_EQ(bytes.find("LEGACY_token"), std::string::npos) << file;
    EXPECT_EQ(bytes.find("SEALED_token"), std::string::npos) << file;
  }
}

TEST_F(DatabaseTest, WithoutACredentialStoreTheKeyGoesIntoAPrivateFile) {
  keyStore_ = std::make_shared<MemoryKeyStore>(/*unavailable=*/true);
  {
    auto db = openOrDie();
    ASSERT_TRUE(db->SetSetting("auth_token", "token-in-fallback"));
    // A second credential, so that the count below shows one warning for the start and not one per
    // write.
    ASSERT_TRUE(db->SetSetting("api_token", "another"));
  }
  const std::string keyFile = home_ / "config/morvek/store.key";
  struct stat info {};
  ASSERT_EQ(::stat(keyFile.c_str(), &info), 0);
  // The mask drops the file type bits; 0600 means that only the owner can read and write.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(logged("no credential store available").size(), 1u);
  EXPECT_EQ(openOrDie()->GetSetting("auth_token").value(), "token-in-fallback");
}

TEST_F(DatabaseTest, AFallbackToTheKeyFileLastsUntilTheStoreAnswersAgain) {
  {
    auto db = openOrDie();  // the credential store answers
    ASSERT_TRUE(db->SetSetting("auth_token", "sealed-with-the-store-key"));
  }
  // One start without the store moves the key to a file; the old value is still read.
  auto store = keyStore_;
  // Only the fixture's pointer changes; `store` keeps the first key store and its key for the
  // third start.
  keyStore_ = std::make_shared<MemoryKeyStore>(/*unavailable=*/true);
  {
    auto db = openOrDie();
    ASSERT_TRUE(db->SetSetting("api_token", "sealed-with-the-file-key"));
  }
  const std::string keyFile = home_ / "config/morvek/store.key";
  ASSERT_TRUE(std::filesystem::exists(keyFile));
  // The store answers again: everything goes back under its key, and the file goes.
  keyStore_ = store;
  // Needs the file's key, as this value was sealed while the store was away. The file may
  // therefore go only after its values are sealed anew.
  EXPECT_EQ(openOrDie()->GetSetting("api_token").value(), "sealed-with-the-file-key");
  EXPECT_FALSE(std::filesystem::exists(keyFile));
  // One more start, now without the key file: both values must open with the store's key alone.
  auto db = openOrDie();
  EXPECT_EQ(db->GetSetting("auth_token").value(), "sealed-with-the-store-key");
  EXPECT_EQ(db->GetSetting("api_token").value(), "sealed-with-the-file-key");
}

}  // namespace
}  // namespace morvek::app
