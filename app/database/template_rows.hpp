#pragma once

// How Template records meet the templates table; shared by the store's operations and
// the catalogue reconciliation.

#include <string_view>

#include "database/records.hpp"
#include "database/sqlite.hpp"

namespace morvek::app {

// Inserts the twelve text columns from slug to category; the rest take their defaults.
inline constexpr std::string_view kInsertTemplateSQL =
    "INSERT INTO templates (slug, name, icon_svg, icon_url, description, readme_markdown, "
    "readme_url, repo_url, bootstrap_url, cowork_prompt_url, template_path, category) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

// Binds the twelve text columns from slug to category, from parameter `first` on.
inline void bindTemplateColumns(sqlite::Statement& statement, const Template& value, int first) {
  statement.bind(first, value.Slug)
      .bind(first + 1, value.Name)
      .bind(first + 2, value.IconSVG)
      .bind(first + 3, value.IconURL)
      .bind(first + 4, value.Description)
      .bind(first + 5, value.ReadmeMarkdown)
      .bind(first + 6, value.ReadmeURL)
      .bind(first + 7, value.RepoURL)
      .bind(first + 8, value.BootstrapURL)
      .bind(first + 9, value.CoworkPromptURL)
      .bind(first + 10, value.TemplatePath)
      .bind(first + 11, value.Category);
}

}  // namespace morvek::app
