#include "shell/page/page_files.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "testing/paths.hpp"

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

// The page is built in deflated: what is served must be, byte for byte, what Vite built, and
// every file Vite built must be there, with nothing left over from an earlier build.
TEST(PageFiles, ServesEveryBuiltFileAsBuilt) {
  const std::filesystem::path built = base::testing::besideThisProgram(MORVEK_PAGE_BUILD_DIR);
  std::vector<std::string> onDisk;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(built)) {
    if (!entry.is_regular_file()) continue;
    const std::string path = std::filesystem::relative(entry.path(), built).generic_string();
    onDisk.push_back(path);
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const auto served = findPageFile("/" + path);
    ASSERT_TRUE(served.has_value()) << path;
    EXPECT_EQ(served->bytes.size(), bytes.size()) << path;
    EXPECT_TRUE(served->bytes == bytes) << path;
    // With nosniff, a file of an unknown type is not taken as a script, style or font.
    EXPECT_NE(served->contentType, "application/octet-stream") << path;
  }
  std::vector<std::string> embedded;
  for (const EmbeddedFile& file : pageFiles()) embedded.emplace_back(file.path);
  std::ranges::sort(onDisk);
  EXPECT_EQ(embedded, onDisk);
  EXPECT_GT(onDisk.size(), 3u) << "index.html, a script, a stylesheet, fonts";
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
