#include "shell/page/page_files.hpp"

#include <gtest/gtest.h>

namespace morvek::app {
namespace {

TEST(PageFiles, ServesTheBuiltPageByRequestPath) {
  for (const std::string_view root : {"", "/", "/?token=abc", "/index.html#top"}) {
    const auto index = findPageFile(root);
    ASSERT_TRUE(index.has_value()) << root;
    EXPECT_EQ(index->path, "index.html");
    EXPECT_EQ(index->contentType, "text/html; charset=utf-8");
    EXPECT_NE(index->bytes.find("<div id=\"root\">"), std::string_view::npos);
  }
  // Every script of the build is served as JavaScript: module scripts are refused otherwise.
  // That includes the worker that parses readmes, which the page starts from its own file.
  bool sawScript = false;
  bool sawWorker = false;
  for (const EmbeddedFile& file : pageFiles()) {
    if (!file.path.ends_with(".js")) continue;
    sawScript = true;
    sawWorker = sawWorker || file.path.starts_with("assets/readme.worker-");
    const auto found = findPageFile("/" + std::string(file.path));
    ASSERT_TRUE(found.has_value()) << file.path;
    EXPECT_EQ(found->contentType, "text/javascript; charset=utf-8");
  }
  EXPECT_TRUE(sawScript);
  EXPECT_TRUE(sawWorker);
}

TEST(PageFiles, RefusesPathsOutsideTheBuild) {
  for (const std::string_view path : std::initializer_list<std::string_view>{
           "/missing.js", "/../index.html", "/assets/../index.html", "/assets\\index.html",
           std::string_view("/index.html\0x", 13)}) {
    EXPECT_FALSE(findPageFile(path).has_value()) << path;
  }
}

TEST(PageFiles, ContentTypesByExtension) {
  EXPECT_EQ(contentTypeFor("assets/a.CSS"), "text/css; charset=utf-8");
  EXPECT_EQ(contentTypeFor("assets/inter.woff2"), "font/woff2");
  EXPECT_EQ(contentTypeFor("favicon.svg"), "image/svg+xml");
  EXPECT_EQ(contentTypeFor("LICENSE"), "application/octet-stream");
}

TEST(PageFiles, HashesOnlyInlineScripts) {
  EXPECT_EQ(inlineScriptHashes("<head><SCRIPT>alert(1)</script>"
                               "<script type=\"module\" src=\"./a.js\"></script></head>"),
            "'sha256-bhHHL3z2vDgxUt0W3dWQOrprscmda2Y5pLsLg4GF+pI='");
  EXPECT_EQ(inlineScriptHashes("<script>\n  var a = 1;\n</script><script>alert(1)</script>"),
            "'sha256-wYD6gJuOAPxlJHFvhr2Zk0r9F+gmt8nwaf1uW8o5LTY=' "
            "'sha256-bhHHL3z2vDgxUt0W3dWQOrprscmda2Y5pLsLg4GF+pI='");
  EXPECT_EQ(inlineScriptHashes("<p>no scripts</p>"), "");
}

TEST(PageFiles, PolicyAllowsTheThemeScriptAndNothingElseInline) {
  const std::string& policy = pageContentSecurityPolicy();
  EXPECT_TRUE(policy.starts_with("default-src 'self'; script-src 'self' 'sha256-")) << policy;
  EXPECT_NE(policy.find("img-src 'self' data:"), std::string::npos);
  EXPECT_NE(policy.find("style-src 'self' 'unsafe-inline'"), std::string::npos);
  EXPECT_EQ(policy.find("script-src 'self' 'unsafe"), std::string::npos);
  EXPECT_NE(policy.find("; worker-src 'self';"), std::string::npos);
}

}  // namespace
}  // namespace morvek::app
