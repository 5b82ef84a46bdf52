/*
 * Checks how the hosts pass a URL on, with scripts put first on PATH in place of the real openers,
 * and which texts are refused. The opener runs on its own, so the first test waits for a record
 * file before it looks at the arguments.
 */
#include <gtest/gtest.h>

#include "executor/host.hpp"
#include "model/base_names.hpp"
#include "testing/eventually.hpp"
#include "testing/files.hpp"
#include "testing/scoped_env.hpp"
#include "testing/temp_dir.hpp"

namespace morvek::tasks {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

TEST(OpenURL, HandsTheURLToTheOpenerAsOneArgument) {
  TempDir bin, work;
  ScopedEnv path("PATH", bin.path().string() + ":/usr/bin:/bin");
  const std::string record = work / "args";
  for (const char* opener : {"xdg-open", "open"}) {
    // The rename makes the record appear complete, so waiting for it to exist is enough.
    testing::writeScript(bin, opener,
                         "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > '" + record + ".tmp' && mv '" +
                             record + ".tmp' '" + record + "'\n");
  }
  const std::string url = "https://example.test/a b?q='x'&r=\"$HOME\"";
  for (auto host : {linuxHost(), darwinHost()}) {
    // Both hosts share one record path: a record left by the first would satisfy the second's
    // wait.
    std::filesystem::remove(record);
    ASSERT_TRUE(host->openURL(url).has_value());
    ASSERT_TRUE(testing::eventually([&] { return std::filesystem::exists(record); }));
    EXPECT_EQ(testing::readFile(record), "1|" + url);
  }
}

TEST(OpenURL, RefusesTextThatIsNotAURL) {
  for (const std::string text : {"", "--help", "-x:y", "/etc/passwd", ":nothing", "a b:c"}) {
    auto opened = linuxHost()->openURL(text);
    ASSERT_FALSE(opened.has_value()) << text;
    EXPECT_EQ(opened.error().message(), "failed to open URL: not a URL: " + text);
  }
  EXPECT_TRUE(hasURLScheme("cursor://file/x"));
  EXPECT_TRUE(hasURLScheme("vscode-insiders:x"));
}

}  // namespace
}  // namespace morvek::tasks
