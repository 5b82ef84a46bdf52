#include "support/path_lookup.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "testing/files.hpp"

namespace morvek::base {
namespace {

namespace tt = testing;

// Runs the test from `dir`, going back where it was at the end.
class ScopedWorkingDirectory {
 public:
  explicit ScopedWorkingDirectory(const std::filesystem::path& dir)
      : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~ScopedWorkingDirectory() { std::filesystem::current_path(previous_); }

 private:
  std::filesystem::path previous_;
};

TEST(LookPathTest, FindsTheFirstExecutableRegularFileOnPath) {
  tt::TempDir work, withDirectory, withPlainFile, bin, later;
  std::filesystem::create_directory(withDirectory.path() / "tool");
  tt::writeFile(withPlainFile / "tool", "#!/bin/sh\n");
  const std::string tool = tt::writeScript(bin, "tool", "#!/bin/sh\n");
  tt::writeScript(later, "tool", "#!/bin/sh\n");
  tt::writeScript(work, "here", "#!/bin/sh\n");
  std::filesystem::create_directory(work.path() / "sub");
  tt::writeScript(work, "sub/nested", "#!/bin/sh\n");
  ScopedWorkingDirectory inWork(work.path());

  const std::string skipped = withDirectory.path().string() + ":" + withPlainFile.path().string();
  struct Case {
    std::optional<std::string> path;
    std::string name;
    std::string found;
  };
  const Case cases[] = {
      {skipped + ":" + bin.path().string() + ":" + later.path().string(), "tool", tool},
      {bin.path().string() + "//", "tool", tool},  // cleaned
      {"", "tool", ""},
      {std::nullopt, "tool", ""},
      {bin.path().string(), "missing", ""},
      {bin.path().string(), "", ""},
      // Empty entries, first, last or inside, are the working directory.
      {":" + bin.path().string(), "here", "./here"},
      {bin.path().string() + ":", "here", "./here"},
      {bin.path().string() + "::/nonexistent", "here", "./here"},
      {"/nonexistent", "here", ""},
      {"sub", "nested", "sub/nested"},  // a relative entry stays relative
      // A name with a slash is the answer itself when it is an executable file.
      {"/nonexistent", tool, tool},
      {bin.path().string(), "./here", "./here"},
      {bin.path().string(), withPlainFile / "tool", ""},
      {bin.path().string(), withDirectory / "tool", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.value_or("(unset)") + " " + c.name);
    tt::ScopedEnv path("PATH", c.path);
    EXPECT_EQ(lookPath(c.name), c.found);
  }
}

}  // namespace
}  // namespace morvek::base
