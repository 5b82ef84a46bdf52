/*
 * Keeps settings, templates and recent projects in SQLite, each operation borrowing a connection
 * from the pool and giving it back when it returns. NewDatabase brings the file to the current
 * layout in a fixed order before handing the object out. Credential settings pass through the
 * cipher on the way in and out, while other settings are stored as given. Since the cipher may
 * wait for the credential store, the settings methods do their sealing and opening while they hold
 * no connection. When a key file is found at start or before a credential is written, the sealed
 * values are moved back under the store's key.
 */
#include "database/database.hpp"

#include <fmt/format.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "database/setting_keys.hpp"
#include "database/template_rows.hpp"
#include "log/log.hpp"
#include "support/environment.hpp"
#include "support/filesystem.hpp"

namespace morvek::app {

using base::fail;

namespace {

// The order matters: templateFromRow reads these columns by position, so a column added or moved
// here has to change there too.
constexpr std::string_view kTemplateColumns =
    "id, slug, name, icon_svg, icon_url, description, readme_markdown, readme_url, repo_url, "
    "bootstrap_url, cowork_prompt_url, template_path, category, created_at, updated_at";

Template templateFromRow(const sqlite::Statement& row) {
  return Template{.ID = row.integer(0),
                  .Slug = row.text(1),
                  .Name = row.text(2),
                  .IconSVG = row.text(3),
                  .IconURL = row.text(4),
                  .Description = row.text(5),
                  .ReadmeMarkdown = row.text(6),
                  .ReadmeURL = row.text(7),
                  .RepoURL = row.text(8),
                  .BootstrapURL = row.text(9),
                  .CoworkPromptURL = row.text(10),
                  .TemplatePath = row.text(11),
                  .Category = row.text(12),
                  .CreatedAt = parseSqliteTime(row.text(13)),
                  .UpdatedAt = parseSqliteTime(row.text(14))};
}

// HOME wins over the password database, so a user can redirect it; an empty HOME counts as unset.
// getpwuid_r is the reentrant form and puts its strings into `buffer`, hence the copy into a
// string before returning.
std::optional<std::string> homeDirectory() {
  if (auto home = base::environment::get("HOME"); home && !home->empty()) return home;
  struct passwd entry {};
  struct passwd* found = nullptr;
  char buffer[4096];
  if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && *found->pw_dir != '\0') {
    return std::string(found->pw_dir);
  }
  return std::nullopt;
}

}  // namespace

// The key file sits in the database's directory: /data/app.db gives /data/store.key, and a bare
// file name gives store.key in the working directory. Nothing is opened or read yet; NewDatabase
// does that.
Database::Database(std::string path, DatabaseOptions options)
    : db(path, options.maxConnections),
      credentials(options.keyStore ? options.keyStore : defaultKeyStore(),
                  (std::filesystem::path(path).parent_path() / "store.key").string()) {}

// A failure in any schema or seeding step fails the whole start. Only the return of credentials to
// the store is allowed to fail, since the values stay readable under the key file.
Result<std::unique_ptr<Database>> Database::NewDatabase(const std::string& path,
                                                        DatabaseOptions options) {
  const auto directory = std::filesystem::path(path).parent_path();
  // A bare file name lives in the working directory, which is there.
  if (!directory.empty()) {
    // SQLite creates a missing database file but not its missing directories.
    MORVEK_TRY(base::makeDirectories(directory.string()), "failed to create database directory");
  }
  auto database = std::make_unique<Database>(path, std::move(options));
  {
    // Opening and pinging are one step here: the first connection opens the file. It is
    // given back before the steps below take their own.
    auto connection = MORVEK_TRY(database->db.acquire(), "failed to open database");
    MORVEK_TRY(connection->exec("SELECT 1"), "failed to ping database");
  }
  // The order of these steps matters. An incompatible table has to be dropped before initSchema,
  // which would otherwise leave it as it is, and ensureColumns needs a templates table to alter.
  MORVEK_TRY(database->migrateSchema(), "failed to migrate schema");
  MORVEK_TRY(database->initSchema(), "failed to initialize schema");
  MORVEK_TRY(database->ensureColumns(), "failed to ensure columns");
  MORVEK_TRY(database->seedDefaultSettings(), "failed to seed data");
  if (auto returned = database->returnCredentialsToTheStore(); !returned) {
    log::Warn("stored credentials stay under the key file",
              {{"error", returned.error().message()}});
  }
  return database;
}

Result<void> Database::Close() {
  db.close();
  return {};
}

Result<bool> Database::hasColumn(sqlite::Connection& connection, const std::string& table,
                                 const std::string& column) {
  auto info =
      MORVEK_TRY(connection.prepare("SELECT COUNT(*) FROM pragma_table_info(?) WHERE name = ?"));
  info.bind(1, table).bind(2, column);
  const bool found = MORVEK_TRY(info.step());
  return found && info.integer(0) > 0;
}

Result<void> Database::migrateSchema() {
  auto connection = MORVEK_TRY(db.acquire());
  // The column repo_path is the mark of the old layout. The current schema does not have it, so
  // the drop happens once and later starts keep the table.
  if (MORVEK_TRY(hasColumn(*connection, "templates", "repo_path"))) {
    // An earlier, incompatible layout: the catalogue is rebuilt from the manifest.
    MORVEK_TRY(connection->exec("DROP TABLE IF EXISTS templates"),
               "failed to drop old templates table");
  }
  return {};
}

// Each statement does nothing when its table exists, so a column added here reaches new files
// only. Existing files get it through ensureColumns, which needs the same definition.
Result<void> Database::initSchema() {
  auto connection = MORVEK_TRY(db.acquire());
  return connection->exec(R"sql(
CREATE TABLE IF NOT EXISTS templates (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  slug TEXT NOT NULL DEFAULT '',
  name TEXT NOT NULL,
  icon_svg TEXT NOT NULL DEFAULT '',
  icon_url TEXT NOT NULL DEFAULT '',
  description TEXT NOT NULL,
  readme_markdown TEXT NOT NULL DEFAULT '',
  readme_url TEXT NOT NULL DEFAULT '',
  repo_url TEXT NOT NULL,
  bootstrap_url TEXT NOT NULL DEFAULT '',
  cowork_prompt_url TEXT NOT NULL DEFAULT '',
  template_path TEXT NOT NULL,
  category TEXT NOT NULL DEFAULT 'starter',
  created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
  updated_at DATETIME DEFAULT CURRENT_TIMESTAMP
);
CREATE TABLE IF NOT EXISTS settings (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS recent_projects (
  path TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  opened_at DATETIME DEFAULT CURRENT_TIMESTAMP
);
)sql");
}

// Brings tables made before these columns existed up to date; on a table just created by
// initSchema every column is found and nothing is altered.
Result<void> Database::ensureColumns() {
  struct Column {
    const char* name;
    const char* definition;
  };
  // SQLite adds a NOT NULL column only with a default that is not null, because existing rows need
  // a value at once. Older rows thus get an empty slug, and the reconciliation later matches them
  // by template path.
  static constexpr Column kColumns[] = {
      {"category", "TEXT NOT NULL DEFAULT 'starter'"},
      {"slug", "TEXT NOT NULL DEFAULT ''"},
      {"icon_url", "TEXT NOT NULL DEFAULT ''"},
      {"readme_url", "TEXT NOT NULL DEFAULT ''"},
      {"bootstrap_url", "TEXT NOT NULL DEFAULT ''"},
      {"cowork_prompt_url", "TEXT NOT NULL DEFAULT ''"},
  };
  auto connection = MORVEK_TRY(db.acquire());
  for (const Column& column : kColumns) {
    if (MORVEK_TRY(hasColumn(*connection, "templates", column.name))) continue;
    // The names and definitions are constants of this file, never outside input.
    MORVEK_TRY(connection->exec(fmt::format("ALTER TABLE templates ADD COLUMN {} {}", column.name,
                                            column.definition)),
               fmt::format("failed to add {} column", column.name));
  }
  return {};
}

// Runs at every start, but OR IGNORE leaves a row that already exists alone, so a directory the
// user has chosen survives. With a home of /home/user the stored value is
// {"value":"/home/user/morvek-development"}. Without a known home the path begins with a literal
// ~, which is not expanded here.
Result<void> Database::seedDefaultSettings() {
  const std::string home = homeDirectory().value_or("~");
  const std::string devHome = (std::filesystem::path(home) / "morvek-development").string();
  auto connection = MORVEK_TRY(db.acquire());
  auto insert =
      MORVEK_TRY(connection->prepare("INSERT OR IGNORE INTO settings (key, value) VALUES (?, ?)"));
  insert.bind(1, setting_keys::kDevHomeDir).bind(2, nlohmann::json{{"value", devHome}}.dump());
  return insert.run();
}

Result<std::vector<Template>> Database::GetAllTemplates() {
  auto connection = MORVEK_TRY(db.acquire());
  // SQLite compares text bytewise by default, so upper case sorts before lower case: "Zeta" comes
  // before "alpha".
  auto query = MORVEK_TRY(connection->prepare(
      fmt::format("SELECT {} FROM templates ORDER BY name ASC", kTemplateColumns)));
  std::vector<Template> templates;
  while (MORVEK_TRY(query.step())) templates.push_back(templateFromRow(query));
  return templates;
}

Result<Template> Database::GetTemplateByID(int64_t id) {
  auto connection = MORVEK_TRY(db.acquire());
  auto query = MORVEK_TRY(
      connection->prepare(fmt::format("SELECT {} FROM templates WHERE id = ?", kTemplateColumns)));
  query.bind(1, id);
  // An unknown id is an error for the caller, not an empty template.
  if (!MORVEK_TRY(query.step())) return fail(fmt::format("template with id {} not found", id));
  return templateFromRow(query);
}

Result<int64_t> Database::InsertTemplate(const Template& value) {
  auto connection = MORVEK_TRY(db.acquire());
  auto insert = MORVEK_TRY(connection->prepare(kInsertTemplateSQL));
  bindTemplateColumns(insert, value, 1);
  MORVEK_TRY(insert.run());
  // SQLite keeps the last inserted id per connection, so it is read before this connection goes
  // back to the pool, where another thread's insert could change it.
  return connection->lastInsertRowID();
}

// Overwrites all the listed columns, including cached texts that are empty in `value`; to change
// only the icon or the readme, use the Cache methods. An id without a row changes nothing, which
// SQLite does not treat as an error.
Result<void> Database::UpdateTemplate(const Template& value) {
  auto connection = MORVEK_TRY(db.acquire());
  auto update = MORVEK_TRY(connection->prepare(
      "UPDATE templates SET slug = ?, name = ?, icon_svg = ?, icon_url = ?, description = ?, "
      "readme_markdown = ?, readme_url = ?, repo_url = ?, bootstrap_url = ?, "
      "cowork_prompt_url = ?, template_path = ?, category = ?, updated_at = CURRENT_TIMESTAMP "
      "WHERE id = ?"));
  // The columns in the statement stand in the order in which this helper binds them. They take
  // parameters 1 to 12, which leaves 13 for the id; a new column shifts that number.
  bindTemplateColumns(update, value, 1);
  update.bind(13, value.ID);
  return update.run();
}

Result<void> Database::CacheTemplateIcon(int64_t id, const std::string& svg) {
  return updateTemplateText(id, "icon_svg", svg);
}

Result<void> Database::CacheTemplateReadme(int64_t id, const std::string& markdown) {
  return updateTemplateText(id, "readme_markdown", markdown);
}

// `column` is one of the fixed names above, never outside input.
Result<void> Database::updateTemplateText(int64_t id, std::string_view column,
                                          const std::string& text) {
  auto connection = MORVEK_TRY(db.acquire());
  // A column name cannot be a bound parameter in SQL, so it is formatted into the text, while the
  // value and the id are bound.
  auto update = MORVEK_TRY(connection->prepare(fmt::format(
      "UPDATE templates SET {} = ?, updated_at = CURRENT_TIMESTAMP WHERE id = ?", column)));
  update.bind(1, text).bind(2, id);
  return update.run();
}

// The table's AUTOINCREMENT keeps SQLite from giving a deleted id to a later row, so an id still
// held by a caller does not come to mean a different template.
Result<void> Database::DeleteTemplate(int64_t id) {
  auto connection = MORVEK_TRY(db.acquire());
  auto remove = MORVEK_TRY(connection->prepare("DELETE FROM templates WHERE id = ?"));
  remove.bind(1, id);
  return remove.run();
}

// Gives back a value in every case. Ordinary settings, and credentials stored without the seal
// prefix, pass through unchanged and without a key lookup.
Result<std::string> Database::revealed(const std::string& key, std::string stored) {
  if (!setting_keys::isCredentialKey(key) || !CredentialCipher::isSealed(stored)) return stored;
  auto plain = credentials.open(stored);
  if (plain) return *plain;
  // A credential sealed under a key that is gone (a reset credential store) is lost:
  // reading it as empty means "signed out", and signing in again replaces it.
  log::Warn("a stored credential cannot be read; treating it as empty",
            {{"key", key}, {"error", plain.error().message()}});
  return std::string();
}

// A key file is a stopgap for a credential store that did not answer (a locked keyring):
// as soon as the store answers again, what was sealed under the file's key is sealed again
// under the store's, and the file goes. Otherwise one locked start would weaken the
// protection for good.
Result<void> Database::returnCredentialsToTheStore() {
  // The file is checked first, so a start without one does not touch the credential store.
  // useStoreKey switches the sealing key before any row is read, so credentials written by other
  // threads from here on are sealed under the store's key.
  if (!credentials.keyFileExists() || !credentials.useStoreKey()) return {};
  std::vector<Setting> sealed;
  {
    auto connection = MORVEK_TRY(db.acquire());
    auto query = MORVEK_TRY(connection->prepare(
        "SELECT key, value FROM settings WHERE key IN ('auth_token', 'api_token')"));
    while (MORVEK_TRY(query.step())) {
      if (CredentialCipher::isSealed(query.text(1)))
        sealed.push_back({query.text(0), query.text(1)});
    }
  }
  std::vector<std::pair<Setting, std::string>> resealed;  // the row as read, its new value
  // The current key is by now the store's, so open() reaches the file's key only through its
  // search of other keys. The key file must therefore still be there during this loop.
  for (const Setting& setting : sealed) {
    // One that no key opens is lost either way; it is left as it is.
    auto plain = credentials.open(setting.Value);
    if (!plain) continue;
    // One failed seal ends the whole move before any row is changed.
    resealed.emplace_back(setting, MORVEK_TRY(credentials.seal(*plain)));
  }
  {
    auto connection = MORVEK_TRY(db.acquire());
    for (const auto& [setting, value] : resealed) {
      // A value written meanwhile is already sealed under the store's key: kept.
      auto update = MORVEK_TRY(
          connection->prepare("UPDATE settings SET value = ? WHERE key = ? AND value = ?"));
      update.bind(1, value).bind(2, setting.Key).bind(3, setting.Value);
      MORVEK_TRY(update.run());
    }
    (void)connection->exec("PRAGMA wal_checkpoint(TRUNCATE)");
  }
  // Reached only when every update went through. After an earlier failure the file stays, so rows
  // not yet rewritten can still be opened, and the next attempt starts over with all of them.
  MORVEK_TRY(credentials.removeKeyFile());
  log::Info("stored credentials are protected by the credential store again");
  return {};
}

// A setting that was not stored is an error, whereas a credential that cannot be decrypted comes
// back as an empty string.
Result<std::string> Database::GetSetting(const std::string& key) {
  std::string stored;
  {
    // The key store may take a while on first use: no connection is held meanwhile.
    auto connection = MORVEK_TRY(db.acquire());
    auto query = MORVEK_TRY(connection->prepare("SELECT value FROM settings WHERE key = ?"));
    query.bind(1, key);
    if (!MORVEK_TRY(query.step())) return fail(fmt::format("setting '{}' not found", key));
    stored = query.text(0);
  }
  return revealed(key, std::move(stored));
}

Result<void> Database::SetSetting(const std::string& key, const std::string& value) {
  std::string stored = value;
  // This has to come before the sealing below, so that the new value already goes under the
  // store's key if the store answers. If the move fails, the value is still written, under
  // whichever key the cipher then holds.
  if (setting_keys::isCredentialKey(key) && credentials.keyFileExists()) {
    // The credential store may answer again since the start (the keyring was unlocked).
    if (auto returned = returnCredentialsToTheStore(); !returned) {
      log::Warn("stored credentials stay under the key file",
                {{"error", returned.error().message()}});
    }
  }
  // An empty credential, meaning signed out, is stored as it is: it needs no key, so signing out
  // works even when none can be had.
  if (setting_keys::isCredentialKey(key) && !value.empty())
    stored = MORVEK_TRY(credentials.seal(value));
  // Taken only now because both steps above may wait for the credential store, and the first takes
  // connections of its own.
  auto connection = MORVEK_TRY(db.acquire());
  auto upsert =
      MORVEK_TRY(connection->prepare("INSERT INTO settings (key, value) VALUES (?, ?) "
                                     "ON CONFLICT(key) DO UPDATE SET value = excluded.value"));
  upsert.bind(1, key).bind(2, stored);
  MORVEK_TRY(upsert.run());
  if (setting_keys::isCredentialKey(key)) {
    // Older page images (a plain value written before values were sealed) must not stay
    // behind in the write-ahead log.
    (void)connection->exec("PRAGMA wal_checkpoint(TRUNCATE)");
  }
  return {};
}

Result<std::vector<Setting>> Database::GetAllSettings() {
  std::vector<Setting> settings;
  {
    // As in GetSetting: no connection is held while the key store answers.
    auto connection = MORVEK_TRY(db.acquire());
    auto query =
        MORVEK_TRY(connection->prepare("SELECT key, value FROM settings ORDER BY key ASC"));
    while (MORVEK_TRY(query.step())) settings.push_back({query.text(0), query.text(1)});
  }
  // A credential that cannot be read shows up as empty, so it does not cost the caller the rest of
  // the list.
  for (Setting& setting : settings) {
    auto value = revealed(setting.Key, std::move(setting.Value));
    setting.Value = value ? *value : "";
  }
  return settings;
}

// The path identifies a project: opening a known one again renews its name and time, which moves
// it to the front of the list without adding a second row.
Result<void> Database::AddRecentProject(const std::string& path, const std::string& name) {
  auto connection = MORVEK_TRY(db.acquire());
  auto upsert = MORVEK_TRY(connection->prepare(
      "INSERT INTO recent_projects (path, name, opened_at) VALUES (?, ?, CURRENT_TIMESTAMP) "
      "ON CONFLICT(path) DO UPDATE SET name = excluded.name, opened_at = CURRENT_TIMESTAMP"));
  upsert.bind(1, path).bind(2, name);
  return upsert.run();
}

Result<std::vector<RecentProject>> Database::GetRecentProjects(int limit) {
  auto connection = MORVEK_TRY(db.acquire());
  // CURRENT_TIMESTAMP is stored as text such as 2024-01-31 09:05:00, so sorting the text sorts by
  // time. It counts whole seconds, and projects opened within the same second come in no fixed
  // order. A limit of 0 gives an empty list; SQLite takes a negative one as no limit.
  auto query = MORVEK_TRY(connection->prepare(
      "SELECT path, name, opened_at FROM recent_projects ORDER BY opened_at DESC LIMIT ?"));
  query.bind(1, static_cast<int64_t>(limit));
  std::vector<RecentProject> projects;
  while (MORVEK_TRY(query.step())) {
    projects.push_back({query.text(0), query.text(1), parseSqliteTime(query.text(2))});
  }
  return projects;
}

}  // namespace morvek::app
