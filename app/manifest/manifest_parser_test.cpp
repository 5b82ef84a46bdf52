/*
 * Checks parseManifest from three sides: where each member lands, which version "1" texts are
 * accepted, and the exact message for texts that are refused. The accepting and refusing tests are
 * tables of manifest text and expected result, and each loop names the text in its failure trace.
 * Messages are compared in full except where the JSON library words them; there only the start is
 * fixed.
 */
#include "manifest/manifest_parser.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace morvek::app {
namespace {

// Reduces the records to their slugs, so that one comparison covers count, order and duplicates.
std::vector<std::string> slugsOf(const std::vector<Template>& templates) {
  std::vector<std::string> slugs;
  for (const Template& value : templates) slugs.push_back(value.Slug);
  return slugs;
}

// The filled values all differ, so two swapped rows in kManifestFields would show up. The input
// also carries members the parser does not know, at the top level and in the entry, which must be
// skipped whatever their type: "unknown" is a number and still causes no error.
TEST(ParseManifestTest, EachEntryFieldLandsInItsOwnRecordField) {
  const auto parsed = parseManifest(R"({"version": "1", "extra": {"ignored": true},
    "templates": [{"id": "web", "name": "Web App", "description": "A site",
      "category": "", "bootstrap_url": "https://b.invalid/boot.yaml",
      "cowork_prompt_url": "https://b.invalid/prompt.md", "repo_url": "https://r.invalid/repo",
      "template_path": "templates/web", "icon_url": "https://b.invalid/icon.svg",
      "readme_url": "https://b.invalid/README.md", "icon_svg": "<svg/>", "unknown": 5}]})");
  ASSERT_TRUE(parsed) << parsed.error().message();
  ASSERT_EQ(parsed->size(), 1u);
  // Points into the parsed list, so it is valid only while that result lives.
  const Template& web = parsed->front();
  EXPECT_EQ(web.ID, 0);
  EXPECT_EQ(web.Slug, "web");
  EXPECT_EQ(web.Name, "Web App");
  EXPECT_EQ(web.Description, "A site");
  EXPECT_EQ(web.Category, "");
  EXPECT_EQ(web.BootstrapURL, "https://b.invalid/boot.yaml");
  EXPECT_EQ(web.CoworkPromptURL, "https://b.invalid/prompt.md");
  EXPECT_EQ(web.RepoURL, "https://r.invalid/repo");
  EXPECT_EQ(web.TemplatePath, "templates/web");
  EXPECT_EQ(web.IconURL, "https://b.invalid/icon.svg");
  EXPECT_EQ(web.ReadmeURL, "https://b.invalid/README.md");
  // The texts themselves never come from the manifest.
  EXPECT_EQ(web.IconSVG, "");
  // The entry's "icon_svg" has no row in kManifestFields, which is why IconSVG above stays empty
  // although the input gives a value.
  EXPECT_EQ(web.ReadmeMarkdown, "");
}

TEST(ParseManifestTest, AcceptsEveryVersionOneManifest) {
  struct Case {
    std::string text;
    std::vector<std::string> slugs;
  };
  const Case cases[] = {
      {R"({"version": "1"})", {}},
      {R"({"version": "1", "templates": null})", {}},
      {R"({"version": "1", "templates": []})", {}},
      // Order and duplicates are kept: the store lets later entries win.
      {R"({"version": "1", "templates": [{"id": "b"}, {"id": "a"}, {"id": "b"}]})",
       {"b", "a", "b"}},
      // Missing and null members read as empty text; the store refuses an empty id.
      {R"({"version": "1", "templates": [{"name": "Nameless"}, {"id": null}]})", {"", ""}},
      {"\xEF\xBB\xBF{\"version\": \"1\", \"templates\": [{\"id\": \"bom\"}]}", {"bom"}},
      {" \n\t{\"templates\": [{\"id\": \"\\u00e9t\\u00e9\"}], \"version\": \"1\"}\n",
       {"\xC3\xA9t\xC3\xA9"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto parsed = parseManifest(c.text);
    ASSERT_TRUE(parsed) << parsed.error().message();
    EXPECT_EQ(slugsOf(*parsed), c.slugs);
  }
  // An entry without an id still keeps its other fields; the table above compares slugs only and
  // would not notice a lost name.
  const auto nameless = parseManifest(R"({"version": "1", "templates": [{"name": "N"}]})");
  ASSERT_TRUE(nameless);
  EXPECT_EQ(nameless->front().Name, "N");
}

TEST(ParseManifestTest, RefusesTextThatIsNoVersionOneManifest) {
  struct Case {
    std::string text;
    std::string error;  // the whole message, or its start when it ends in "..."
  };
  // The rows follow the order of the checks: JSON syntax, the top-level type, member types, then
  // the version. A second document after the first and a byte that is not UTF-8 are both syntax
  // errors. A missing or null version is read as empty text and so is reported as version "". In
  // the last row the parser turns the escape into a real line break, and the message shows it
  // escaped again.
  const Case cases[] = {
      {"", "parsing manifest: [json.exception.parse_error.101] ..."},
      {"templates", "parsing manifest: [json.exception.parse_error.101] ..."},
      {R"({"version": "1", "templates": [)", "parsing manifest: [json.exception.parse_error..."},
      {R"({"version": "1"} {})", "parsing manifest: [json.exception.parse_error.101] ..."},
      {"{\"version\": \"1\", \"templates\": [{\"id\": \"\xFF\"}]}",
       "parsing manifest: [json.exception.parse_error.101] ..."},
      {"[]", "parsing manifest: the manifest is not a JSON object"},
      {R"("1")", "parsing manifest: the manifest is not a JSON object"},
      {"null", "parsing manifest: the manifest is not a JSON object"},
      {R"({"version": 1, "templates": []})",
       R"(parsing manifest: "version" must be a string, not number)"},
      {R"({"version": ["1"]})", R"(parsing manifest: "version" must be a string, not array)"},
      {R"({"version": "1", "templates": {"id": "a"}})",
       R"(parsing manifest: "templates" must be an array)"},
      {R"({"version": "1", "templates": "a"})",
       R"(parsing manifest: "templates" must be an array)"},
      {R"({"version": "1", "templates": [{"id": "a"}, "b"]})",
       "parsing manifest: a template entry is not an object"},
      {R"({"version": "1", "templates": [{"id": 7}]})",
       R"(parsing manifest: "id" must be a string, not number)"},
      {R"({"version": "1", "templates": [{"id": "a", "readme_url": false}]})",
       R"(parsing manifest: "readme_url" must be a string, not boolean)"},
      {R"({"version": "1", "templates": [{"id": "a", "icon_url": {}}]})",
       R"(parsing manifest: "icon_url" must be a string, not object)"},
      // A broken entry is a parse failure even in a manifest of another version.
      {R"({"version": "2", "templates": [[]]})",
       "parsing manifest: a template entry is not an object"},
      {R"({"version": "2", "templates": []})",
       R"(manifest version "2" is not supported (want "1"); upgrade morvek)"},
      {R"({"version": "1.0"})",
       R"(manifest version "1.0" is not supported (want "1"); upgrade morvek)"},
      {R"({"templates": []})",
       R"(manifest version "" is not supported (want "1"); upgrade morvek)"},
      {R"({"version": null})",
       R"(manifest version "" is not supported (want "1"); upgrade morvek)"},
      {R"({"version": "1\n"})",
       R"(manifest version "1\n" is not supported (want "1"); upgrade morvek)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Parsed afresh for each row, since the message below is a reference into this result.
    const auto parsed = parseManifest(c.text);
    ASSERT_FALSE(parsed);
    const std::string& message = parsed.error().message();
    if (c.error.ends_with("...")) {
      // Drops the three dots and compares the rest as a prefix: the library's error code is
      // pinned, but not the line, column and wording that follow it.
      EXPECT_TRUE(message.starts_with(c.error.substr(0, c.error.size() - 3))) << message;
    } else {
      EXPECT_EQ(message, c.error);
    }
  }
}

}  // namespace
}  // namespace morvek::app
