// Reconciles the templates table with the template manifest's entries: new templates are
// inserted, known ones updated in place (keeping their local ids and cached icons and
// readmes), templates that left the manifest are deleted.
#include <fmt/format.h>

#include <unordered_map>

#include "database/database.hpp"
#include "database/template_rows.hpp"
#include "support/quote.hpp"

namespace morvek::app {
namespace {

using base::fail;

// The rows before the reconciliation, by id. The table has no index on slug or
// template_path, so looking rows up by them would cost a scan per entry; one scan up front
// finds them all. Nothing else writes the table while the reconciliation runs.
struct ExistingRows {
  std::unordered_map<std::string, std::vector<int64_t>> idsBySlug;
  // Rows of an older layout, without a slug, by template path.
  std::unordered_map<std::string, std::vector<int64_t>> unsluggedByPath;
};

Result<ExistingRows> findExistingRows(sqlite::Connection& connection) {
  auto rows = MORVEK_TRY(connection.prepare("SELECT id, slug, template_path FROM templates"));
  ExistingRows existing;
  while (MORVEK_TRY(rows.step())) {
    const std::optional<std::string> slug = rows.optionalText(1);
    if (slug && !slug->empty()) {
      existing.idsBySlug[*slug].push_back(rows.integer(0));
    } else {
      existing.unsluggedByPath[rows.text(2)].push_back(rows.integer(0));
    }
  }
  return existing;
}

// The statements run for each entry, prepared once.
struct EntryStatements {
  sqlite::Statement adopt;   // gives a row without a slug the entry's slug
  sqlite::Statement insert;  // a new row
  sqlite::Statement update;  // a known row, keeping the cached texts the entry does not carry
};

Result<EntryStatements> prepareEntryStatements(sqlite::Connection& connection) {
  auto adopt = MORVEK_TRY(connection.prepare("UPDATE templates SET slug = ? WHERE id = ?"));
  auto insert = MORVEK_TRY(connection.prepare(kInsertTemplateSQL));
  auto update = MORVEK_TRY(connection.prepare(
      "UPDATE templates SET name = ?, description = ?, repo_url = ?, bootstrap_url = ?, "
      "cowork_prompt_url = ?, template_path = ?, category = ?, icon_url = ?, readme_url = ?, "
      "icon_svg = CASE WHEN ? = '' THEN icon_svg ELSE ? END, "
      "readme_markdown = CASE WHEN ? = '' THEN readme_markdown ELSE ? END, "
      "updated_at = CURRENT_TIMESTAMP WHERE id = ?"));
  return EntryStatements{std::move(adopt), std::move(insert), std::move(update)};
}

// Inserts the entry as a new row (adding its id to `ids`), or updates every row in `ids`.
Result<void> writeEntry(sqlite::Connection& connection, EntryStatements& statements,
                        const Template& entry, std::vector<int64_t>& ids) {
  if (ids.empty()) {
    bindTemplateColumns(statements.insert, entry, 1);
    MORVEK_TRY(statements.insert.run());
    ids.push_back(connection.lastInsertRowID());
    return {};
  }
  for (int64_t id : ids) {
    statements.update.bind(1, entry.Name)
        .bind(2, entry.Description)
        .bind(3, entry.RepoURL)
        .bind(4, entry.BootstrapURL)
        .bind(5, entry.CoworkPromptURL)
        .bind(6, entry.TemplatePath)
        .bind(7, entry.Category)
        .bind(8, entry.IconURL)
        .bind(9, entry.ReadmeURL)
        .bind(10, entry.IconSVG)
        .bind(11, entry.IconSVG)
        .bind(12, entry.ReadmeMarkdown)
        .bind(13, entry.ReadmeMarkdown)
        .bind(14, id);
    MORVEK_TRY(statements.update.run());
  }
  return {};
}

// Deletes the rows whose slug is not kept, with one bound parameter per kept slug: the
// values never become part of the SQL text.
Result<void> removeRowsNotKept(sqlite::Connection& connection,
                               const std::vector<std::string>& kept) {
  std::string placeholders;
  for (size_t i = 0; i < kept.size(); ++i) placeholders += i == 0 ? "?" : ", ?";
  auto remove = MORVEK_TRY(connection.prepare(
      fmt::format("DELETE FROM templates WHERE slug NOT IN ({})", placeholders)));
  for (size_t i = 0; i < kept.size(); ++i) remove.bind(static_cast<int>(i + 1), kept[i]);
  return remove.run();
}

}  // namespace

Result<void> Database::reconcileCatalogue(const std::vector<Template>& templates) {
  auto connection = MORVEK_TRY(db.acquire());
  // One transaction around all the statements: on its own each would commit (and sync)
  // separately, which makes a large manifest take seconds. It is committed on failure
  // too, so that rows changed before the failure keep their changes.
  MORVEK_TRY(connection->exec("BEGIN"));
  const Result<void> reconciled = reconcile(*connection, templates);
  const Result<void> committed = connection->exec("COMMIT");
  MORVEK_TRY(reconciled);
  return committed;
}

Result<void> Database::reconcile(sqlite::Connection& connection,
                                 const std::vector<Template>& manifest) {
  ExistingRows existing = MORVEK_TRY(findExistingRows(connection));
  EntryStatements statements = MORVEK_TRY(prepareEntryStatements(connection));

  std::vector<std::string> kept;
  for (const Template& entry : manifest) {
    if (entry.Slug.empty()) {
      return fail(
          fmt::format("template {} has empty slug; cannot reconcile", base::quote(entry.Name)));
    }
    kept.push_back(entry.Slug);
    std::vector<int64_t>& ids = existing.idsBySlug[entry.Slug];

    // A row of an older layout, without a slug, is adopted by its template path.
    if (auto orphans = existing.unsluggedByPath.find(entry.TemplatePath);
        orphans != existing.unsluggedByPath.end()) {
      for (int64_t id : orphans->second) {
        statements.adopt.bind(1, entry.Slug).bind(2, id);
        MORVEK_TRY(statements.adopt.run(),
                   fmt::format("failed to backfill slug for {}", entry.TemplatePath));
        ids.push_back(id);
      }
      existing.unsluggedByPath.erase(orphans);
    }

    MORVEK_TRY(writeEntry(connection, statements, entry, ids),
               fmt::format("failed to upsert template {}", entry.Name));
  }

  // A manifest without entries removes nothing.
  if (!kept.empty()) {
    MORVEK_TRY(removeRowsNotKept(connection, kept), "failed to remove stale templates");
  }
  return {};
}

}  // namespace morvek::app
