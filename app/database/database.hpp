#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "database/credentials.hpp"
#include "database/pool.hpp"
#include "database/records.hpp"
#include "support/error.hpp"

namespace morvek::app {

using base::Result;

struct DatabaseOptions {
  std::shared_ptr<KeyStore> keyStore;  // none: the platform's credential store
  size_t maxConnections = 4;
};

// The program's persistent state: settings, the cached template catalogue and the recent
// projects, in one SQLite file. Safe for use from many threads at once. The credential
// settings (auth_token, api_token) are sealed at rest; reading and writing them works as
// for any other key.
class Database {
 public:
  // Creates the directory, opens and migrates the file and seeds the default settings.
  // Touches no network: the catalogue is handed over by reconcileCatalogue.
  static Result<std::unique_ptr<Database>> NewDatabase(const std::string& path,
                                                       DatabaseOptions options = {});
  Result<void> Close();

  Result<std::vector<Template>> GetAllTemplates();
  Result<Template> GetTemplateByID(int64_t id);
  Result<int64_t> InsertTemplate(const Template& value);
  Result<void> UpdateTemplate(const Template& value);
  // Cache a downloaded text of one template, leaving its other columns alone: an icon and a
  // readme fetched at the same time must not write each other's column back empty.
  Result<void> CacheTemplateIcon(int64_t id, const std::string& svg);
  Result<void> CacheTemplateReadme(int64_t id, const std::string& markdown);
  Result<void> DeleteTemplate(int64_t id);

  Result<std::string> GetSetting(const std::string& key);
  Result<void> SetSetting(const std::string& key, const std::string& value);
  Result<std::vector<Setting>> GetAllSettings();

  Result<void> AddRecentProject(const std::string& path, const std::string& name);
  Result<std::vector<RecentProject>> GetRecentProjects(int limit);

  Result<void> seedDefaultSettings();
  // Makes the templates table follow `templates` (the manifest's entries, in manifest
  // order; see catalogue_sync.cpp).
  Result<void> reconcileCatalogue(const std::vector<Template>& templates);

  Database(std::string path, DatabaseOptions options);

 private:
  Result<void> migrateSchema();
  Result<void> initSchema();
  Result<void> ensureColumns();
  Result<bool> hasColumn(sqlite::Connection& connection, const std::string& table,
                         const std::string& column);
  Result<void> reconcile(sqlite::Connection& connection, const std::vector<Template>& manifest);
  Result<std::string> revealed(const std::string& key, std::string stored);
  Result<void> updateTemplateText(int64_t id, std::string_view column, const std::string& text);
  Result<void> returnCredentialsToTheStore();

  sqlite::ConnectionPool db;
  CredentialCipher credentials;
};

}  // namespace morvek::app
