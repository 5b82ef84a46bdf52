// Reconciles the templates table with the template manifest, once per start: new
// templates are inserted, known ones updated in place (keeping their local ids and cached
// icons and readmes), templates that left the manifest are deleted.
#include <fmt/format.h>

#include <unordered_map>

#include "database/database.hpp"
#include "database/template_rows.hpp"
#include "log/log.hpp"
#include "support/quote.hpp"

namespace morvek::app {
namespace {

using tasks::Error;
using tasks::fail;

std::unexpected<Error> wrapped(std::string_view context, const Error& cause) {
  return fail(Error::wrap(cause, fmt::format("{}: {}", context, cause.message())));
}

}  // namespace

Result<void> Database::seedData() {
  auto manifest = manifestSource();
  if (!manifest) {
    log::Warn("templates manifest unavailable; template gallery will be empty until next restart",
              {{"error", manifest.error().message()}});
    return seedDefaultSettings();
  }
  log::Info("templates manifest fetched", {{"count", manifest->size()}});

  auto connection = db.acquire();
  if (!connection) return fail(connection.error());
  // One transaction around all the statements: on its own each would commit (and sync)
  // separately, which makes a large manifest take seconds. It is committed on failure too,
  // so that rows changed before the failure keep their changes.
  if (auto began = (*connection)->exec("BEGIN"); !began) return fail(began.error());
  Result<void> reconciled = reconcile(**connection, *manifest);
  auto committed = (*connection)->exec("COMMIT");
  if (!reconciled) return reconciled;
  if (!committed) return fail(committed.error());
  { auto released = std::move(*connection); }
  return seedDefaultSettings();
}

Result<void> Database::reconcile(sqlite::Connection& connection,
                                 const std::vector<Template>& manifest) {
  // The table has no index on slug or template_path, so looking rows up by them costs a
  // scan per entry. One scan up front finds every row; the statements below then work by
  // id. Nothing else writes the table while the reconciliation runs.
  std::unordered_map<std::string, std::vector<int64_t>> idsBySlug;
  std::unordered_map<std::string, std::vector<int64_t>> unslugged;  // by template_path
  auto rows = connection.prepare("SELECT id, slug, template_path FROM templates");
  if (!rows) return fail(rows.error());
  while (true) {
    auto row = rows->step();
    if (!row) return fail(row.error());
    if (!*row) break;
    const std::optional<std::string> slug = rows->optionalText(1);
    if (slug && !slug->empty()) {
      idsBySlug[*slug].push_back(rows->integer(0));
    } else {
      unslugged[rows->text(2)].push_back(rows->integer(0));
    }
  }

  auto adopt = connection.prepare("UPDATE templates SET slug = ? WHERE id = ?");
  auto insert = connection.prepare(kInsertTemplateSQL);
  auto update = connection.prepare(
      "UPDATE templates SET name = ?, description = ?, repo_url = ?, bootstrap_url = ?, "
      "cowork_prompt_url = ?, template_path = ?, category = ?, icon_url = ?, readme_url = ?, "
      "icon_svg = CASE WHEN ? = '' THEN icon_svg ELSE ? END, "
      "readme_markdown = CASE WHEN ? = '' THEN readme_markdown ELSE ? END, "
      "updated_at = CURRENT_TIMESTAMP WHERE id = ?");
  for (auto* statement : {&adopt, &insert, &update}) {
    if (!*statement) return fail(statement->error());
  }

  std::vector<std::string> kept;
  for (const Template& entry : manifest) {
    if (entry.Slug.empty()) {
      return fail(
          fmt::format("template {} has empty slug; cannot reconcile", tasks::quote(entry.Name)));
    }
    kept.push_back(entry.Slug);
    std::vector<int64_t>& ids = idsBySlug[entry.Slug];

    // A row of an older layout, without a slug, is adopted by its template path.
    if (auto orphans = unslugged.find(entry.TemplatePath); orphans != unslugged.end()) {
      for (int64_t id : orphans->second) {
        adopt->bind(1, entry.Slug).bind(2, id);
        if (auto ok = adopt->run(); !ok) {
          return wrapped(fmt::format("failed to backfill slug for {}", entry.TemplatePath),
                         ok.error());
        }
        ids.push_back(id);
      }
      unslugged.erase(orphans);
    }

    Result<void> written;
    if (ids.empty()) {
      bindTemplateColumns(*insert, entry, 1);
      written = insert->run();
      if (written) ids.push_back(connection.lastInsertRowID());
    } else {
      for (int64_t id : ids) {
        update->bind(1, entry.Name)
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
        written = update->run();
        if (!written) break;
      }
    }
    if (!written) {
      return wrapped(fmt::format("failed to upsert template {}", entry.Name), written.error());
    }
  }

  if (!kept.empty()) {
    // One bound parameter per kept slug; the values never become part of the SQL text.
    std::string placeholders;
    for (size_t i = 0; i < kept.size(); ++i) placeholders += i == 0 ? "?" : ", ?";
    auto remove = connection.prepare(
        fmt::format("DELETE FROM templates WHERE slug NOT IN ({})", placeholders));
    if (!remove) return wrapped("failed to remove stale templates", remove.error());
    for (size_t i = 0; i < kept.size(); ++i) remove->bind(static_cast<int>(i + 1), kept[i]);
    if (auto ok = remove->run(); !ok)
      return wrapped("failed to remove stale templates", ok.error());
  }
  return {};
}

}  // namespace morvek::app
