/*
 * Checks how tool directories reach PATH, both in this process and, through an env file, in later
 * shells. The tests point HOME and PATH at known values with scoped objects, then compare exact
 * strings, file contents and permission bits. The persistence tests go one step further and have a
 * real shell source the written file, which proves the quoting as well as the text. The last test
 * covers the line search that keeps repeated persisting from adding duplicates.
 */
#include "toolcheck/binpath.hpp"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "executor/process.hpp"
#include "model/base_names.hpp"
#include "support/environment.hpp"
#include "testing/files.hpp"
#include "testing/scoped_env.hpp"
#include "testing/temp_dir.hpp"

namespace morvek::tasks {
namespace {

namespace tt = morvek::base::testing;

std::string currentPath() {
  // The marker keeps an unset PATH distinguishable from one set to the empty string.
  return environment::get("PATH").value_or("<unset>");
}

mode_t permissions(const std::string& path) {
  // Zeroed so that a failed stat, which is recorded without ending the test, yields 0 and not
  // garbage.
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

TEST(ExpandBinPath, ReplacesLeadingTildeWithCleanedHome) {
  // The trailing slash shows that the result is cleaned even for a bare "~", where nothing is
  // joined on.
  tt::ScopedEnv home("HOME", "/home/u/");
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"/abs/bin", "/abs/bin"},
      {"rel/bin", "rel/bin"},
      {"bin/~", "bin/~"},
      {"~", "/home/u"},
      {"~/.bun/bin", "/home/u/.bun/bin"},
      {"~/a/../b/", "/home/u/b"},
      {"~user", "/home/u/user"},  // no other users' homes: the rest is joined as it is
  };
  for (const auto& [dir, want] : cases) {
    SCOPED_TRACE(dir);
    const Result<std::string> expanded = ExpandBinPath(dir);
    ASSERT_TRUE(expanded);
    EXPECT_EQ(*expanded, want);
  }
}

TEST(ExpandBinPath, EmptyHomeFallsBackToPasswordDatabase) {
  const passwd* entry = ::getpwuid(::getuid());
  ASSERT_NE(entry, nullptr);
  // Copied at once, because getpwuid returns static storage that a later lookup may overwrite.
  const std::string passwdHome = entry->pw_dir;
  tt::ScopedEnv home("HOME", "");
  const Result<std::string> expanded = ExpandBinPath("~/x");
  ASSERT_TRUE(expanded);
  EXPECT_EQ(*expanded, (std::filesystem::path(passwdHome) / "x").lexically_normal().string());
}

TEST(PrependBinPath, AddsOnlyWhenNoEntryMatchesExactly) {
  tt::ScopedEnv path("PATH", "/usr/bin:/bin");
  ASSERT_TRUE(PrependBinPath("/opt/tool/bin"));
  EXPECT_EQ(currentPath(), "/opt/tool/bin:/usr/bin:/bin");
  ASSERT_TRUE(PrependBinPath("/opt/tool/bin"));
  // "/bin" is the last entry, with no colon after it, so this also covers the final comparison of
  // the search.
  ASSERT_TRUE(PrependBinPath("/bin"));  // present later on: left where it is
  EXPECT_EQ(currentPath(), "/opt/tool/bin:/usr/bin:/bin");
  ASSERT_TRUE(PrependBinPath("/bin/"));      // same directory, different text
  ASSERT_TRUE(PrependBinPath("/opt/tool"));  // a prefix of an entry is not that entry
  EXPECT_EQ(currentPath(), "/opt/tool:/bin/:/opt/tool/bin:/usr/bin:/bin");
}

TEST(PrependBinPath, EmptyOrUnsetPathBecomesJustTheDirectory) {
  // Set but empty, then unset: neither may leave a trailing colon behind the new directory.
  for (const std::optional<std::string>& previous :
       {std::optional<std::string>(""), std::optional<std::string>()}) {
    tt::ScopedEnv path("PATH", previous);
    ASSERT_TRUE(PrependBinPath("/opt/tool/bin"));
    EXPECT_EQ(currentPath(), "/opt/tool/bin");
  }
}

// Members are built in declaration order: the umask is set before the temporary home exists, and
// envFile needs home. The destructor body restores the umask before the members are torn down.
class PersistBinPathTest : public ::testing::Test {
 protected:
  ~PersistBinPathTest() override { ::umask(previousMask); }

  // What PATH a shell has after reading the env file.
  std::string pathAfterSourcing() {
    std::string out;
    const auto status =
        runProcess({.program = "/bin/sh",
                    .args = {"-c", ". \"$HOME/.morvek/env\" && printf %s \"$PATH\""},
                    .captureStdout = &out},
                   CancelToken());
    EXPECT_TRUE(status && status->exitCode() == 0);
    return out;
  }

  // Fixed because created modes depend on it: the env file asks for 0644, which 022 leaves intact
  // but 077 would cut to 0600.
  mode_t previousMask = ::umask(022);
  tt::TempHome home;
  tt::ScopedEnv pathEnv{"PATH", "/usr/bin:/bin"};
  const std::string envFile = home / ".morvek/env";
};

TEST_F(PersistBinPathTest, DirectoryUnderHomeIsWrittenOnceRelativeToHome) {
  const Result<std::string> dir = ExpandBinPath("~/.bun/bin");
  ASSERT_TRUE(dir);
  ASSERT_TRUE(PersistBinPath(*dir));
  // The second call finds the line already in the file and returns before appending.
  ASSERT_TRUE(PersistBinPath(*dir));

  EXPECT_EQ(tt::readFile(envFile), "export PATH=\"$HOME/.bun/bin:$PATH\"\n");
  EXPECT_EQ(permissions(home / ".morvek"), 0755u);
  EXPECT_EQ(permissions(envFile), 0644u);
  EXPECT_EQ(pathAfterSourcing(), home / ".bun/bin" + ":/usr/bin:/bin");
}

TEST_F(PersistBinPathTest, OtherDirectoriesAreWrittenAsTheyAreAndAppended) {
  std::filesystem::create_directory(home / ".morvek");
  tt::writeFile(envFile, "# the user's own line\n");

  // With a home of /tmp/h this is /tmp/hX/bin: it starts with the home's text but not with
  // "/tmp/h/", so it must not become $HOME.
  const std::string sibling = home.path().string() + "X/bin";  // shares the text, not the dir
  // Holds all four characters that get a backslash inside double quotes, plus spaces, which need
  // none.
  const std::string odd = "/opt/a \"b\" $c `d` \\e";
  // Each export line prepends, so the directory persisted last comes first in the sourced PATH.
  for (const std::string& dir :
       {std::string("/opt/tool/bin"), sibling, home.path().string(), odd}) {
    ASSERT_TRUE(PersistBinPath(dir)) << dir;
  }

  EXPECT_EQ(tt::readFile(envFile),
            "# the user's own line\n"
            "export PATH=\"/opt/tool/bin:$PATH\"\n"
            "export PATH=\"" +
                sibling +
                ":$PATH\"\n"
                "export PATH=\"$HOME:$PATH\"\n"
                "export PATH=\"/opt/a \\\"b\\\" \\$c \\`d\\` \\\\e:$PATH\"\n");
  // Read back by a shell, every directory arrives literally.
  EXPECT_EQ(pathAfterSourcing(),
            odd + ":" + home.path().string() + ":" + sibling + ":/opt/tool/bin:/usr/bin:/bin");
}

TEST_F(PersistBinPathTest, FileSystemFailuresSayWhichStepFailed) {
  struct Case {
    std::string blocker;  // a file or directory standing where the other kind is needed
    bool asDirectory;
    std::string want;
  };
  const Case cases[] = {
      {".morvek", false,
       "create morvek config dir: mkdir " + home / ".morvek" + ": " + std::strerror(ENOTDIR)},
      {".morvek/env", true, "open morvek env file: open " + envFile + ": " + std::strerror(EISDIR)},
  };
  // In both cases the search for an existing line finds nothing, so the failure comes from the
  // later creating or opening step.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.blocker);
    // The first case leaves a plain file at .morvek, where the second needs a directory.
    std::filesystem::remove_all(home / ".morvek");
    if (c.asDirectory) {
      std::filesystem::create_directories(home / c.blocker);
    } else {
      tt::writeFile(home / c.blocker, "");
    }
    const Result<void> result = PersistBinPath("/opt/tool/bin");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), c.want);
    EXPECT_NE(result.error().cause(), nullptr);
  }
}

TEST(FileContainsLine, ComparesTrimmedLines) {
  tt::TempDir dir;
  const std::string file = dir / "env";
  const std::string longLine(100 * 1024, 'a');
  // Exactly 65536 bytes: the limit rejects only longer lines, so one more "a" ends the search.
  const std::string limitLine(64 * 1024, 'a');
  struct Case {
    std::string name;
    std::string content;
    std::string wanted;
    bool found;
  };
  const Case cases[] = {
      {"crlf and spaces", "first\r\n  \texport X=1  \r\nlast\n", "export X=1", true},
      {"wanted line trimmed too", "export X=1\n", "  export X=1\t", true},
      {"last line without newline", "first\nexport X=1", "export X=1", true},
      {"prefix is not a match", "export X=12\n", "export X=1", false},
      {"inner spaces count", "export  X=1\n", "export X=1", false},
      {"empty file", "", "export X=1", false},
      {"over-long line stops the search", longLine + "\nexport X=1\n", "export X=1", false},
      {"match before an over-long line", "export X=1\n" + longLine + "\n", "export X=1", true},
      {"line of exactly 64 KiB is read", limitLine + "\nexport X=1\n", "export X=1", true},
      {"one byte more is not", limitLine + "a\nexport X=1\n", "export X=1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tt::writeFile(file, c.content);
    EXPECT_EQ(fileContainsLine(file, c.wanted), c.found);
  }
  EXPECT_FALSE(fileContainsLine(dir / "missing", "export X=1"));
}

}  // namespace
}  // namespace morvek::tasks
