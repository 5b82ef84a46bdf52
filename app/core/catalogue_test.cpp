// The catalogue concern driven in-process: the templates as the manifest gave them, and
// their icons and readmes fetched from a scripted template host once and then kept.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/scripted_server.hpp"
#include "testing/test_app.hpp"

namespace morvek::app {
namespace {

using base::testing::ScopedEnv;
using base::testing::ScriptedServer;
using ::testing::ElementsAre;
using testing::errorOf;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::TestApp;
using Json = nlohmann::json;

class CatalogueTest : public ::testing::Test {
 protected:
  Catalogue& catalogue() { return test.app->catalogue(); }

  int64_t idOf(const std::string& slug) { return test.templateID(slug); }

  ScriptedServer host;
  // Texts may come from this machine because the manifest does.
  ScopedEnv manifestAddress{"MORVEK_TEMPLATES_URL", host.url("/templates.json")};
  TestApp test{testing::manifestOf(Json::array({
      {{"id", "alpha"},
       {"name", "Alpha"},
       {"template_path", "alpha"},
       {"icon_url", host.url("/alpha/icon.svg")},
       {"readme_url", host.url("/alpha/README.md")}},
      {{"id", "beta"}, {"name", "Beta"}, {"template_path", "beta"}},
  }))};
};

TEST_F(CatalogueTest, TheTemplatesAreTheManifests) {
  const auto templates = catalogue().GetTemplates();
  ASSERT_TRUE(templates);
  std::vector<std::string> names;
  for (const Template& found : *templates) names.push_back(found.Name);
  EXPECT_THAT(names, ElementsAre("Alpha", "Beta"));
  EXPECT_EQ(catalogue().GetTemplate(idOf("beta")).value().TemplatePath, "beta");
  EXPECT_EQ(errorOf(catalogue().GetTemplate(9999)), "template with id 9999 not found");
}

TEST_F(CatalogueTest, IconsAndReadmesAreFetchedOnceSanitisedAndKept) {
  host.answer("GET", "/alpha/icon.svg",
              {.body = R"(<svg xmlns="http://www.w3.org/2000/svg"><script>alert(1)</script>)"
                       R"(<circle r="4"/></svg>)"});
  host.answer("GET", "/alpha/README.md", {.body = "# Alpha\n<b>as it came</b>"});
  const int64_t alpha = idOf("alpha");
  for (int call = 0; call < 2; ++call) {
    const std::string icon = catalogue().GetTemplateIcon(alpha);
    EXPECT_THAT(icon, HasSubstr("<circle"));
    EXPECT_THAT(icon, Not(HasSubstr("script")));
    EXPECT_EQ(catalogue().GetTemplateReadme(alpha), "# Alpha\n<b>as it came</b>");
  }
  EXPECT_EQ(host.requestsTo("GET", "/alpha/icon.svg").size(), 1u);
  EXPECT_EQ(host.requestsTo("GET", "/alpha/README.md").size(), 1u);
  // The kept icon is what the list hands out too.
  EXPECT_THAT(catalogue().GetTemplate(alpha).value().IconSVG, HasSubstr("<circle"));

  // No address, an unknown template: empty text, nothing asked.
  EXPECT_EQ(catalogue().GetTemplateIcon(idOf("beta")), "");
  EXPECT_EQ(catalogue().GetTemplateReadme(9999), "");
  EXPECT_EQ(host.requests().size(), 2u);
}

TEST_F(CatalogueTest, AFailedFetchGivesEmptyTextAndIsTriedAgainLater) {
  host.answer("GET", "/alpha/README.md", {.status = 503});
  const int64_t alpha = idOf("alpha");
  EXPECT_EQ(catalogue().GetTemplateReadme(alpha), "");
  host.answer("GET", "/alpha/README.md", {.body = "# Alpha"});
  EXPECT_EQ(catalogue().GetTemplateReadme(alpha), "# Alpha");
  EXPECT_EQ(host.requestsTo("GET", "/alpha/README.md").size(), 2u);
}

}  // namespace
}  // namespace morvek::app
