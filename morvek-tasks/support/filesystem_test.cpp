/*
 * Exercises makeDirectories on real directories under a temporary root, covering repeated and
 * trailing slashes, the resulting mode and the failure texts.
 */
#include "support/filesystem.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "testing/files.hpp"
#include "testing/temp_dir.hpp"

namespace morvek::base {
namespace {

namespace fs = std::filesystem;

TEST(MakeDirectoriesTest, MakesTheMissingAncestorsAndNamesTheOneItCouldNotMake) {
  const testing::TempDir root;
  ASSERT_TRUE(makeDirectories(root / "a/b/c"));
  EXPECT_TRUE(fs::is_directory(root / "a/b/c"));
  EXPECT_TRUE(makeDirectories(root / "a/b/c/"));  // there already
  EXPECT_TRUE(makeDirectories(root / "a//b/d"));
  EXPECT_TRUE(fs::is_directory(root / "a/b/d"));
  // Expects 0755 in full, so the test needs a umask that clears none of those bits, such as 022.
  EXPECT_EQ(fs::status(root / "a/b").permissions() & fs::perms::all,
            fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                fs::perms::others_read | fs::perms::others_exec);

  testing::writeFile(root / "file", "");
  // The recursion stops at the parent, which exists as a regular file, so the message names "file"
  // and not "file/x".
  auto blocked = makeDirectories(root / "file/x");
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().message(), "mkdir " + (root / "file") + ": Not a directory");
  auto unnamed = makeDirectories("");
  ASSERT_FALSE(unnamed);
  EXPECT_EQ(unnamed.error().message(), "mkdir : No such file or directory");
}

}  // namespace
}  // namespace morvek::base
