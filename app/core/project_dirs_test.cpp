/*
 * Runs the project folder functions against a real temporary tree and checks both the exact text
 * they return and what is left on disk. The fixture gives each test its own root with the
 * development home beneath it, so whatever lies beside the home stands for the outside world.
 * Tests that depend on refused permissions pass their work to a child process that gives up root
 * for good and sends its answer back as text. The remaining helpers build the tree, look at it
 * without following links, and flatten a result into one comparable string.
 */
#include "core/project_dirs.hpp"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "testing/files.hpp"
#include "testing/temp_dir.hpp"

namespace morvek::app {
namespace {

namespace fs = std::filesystem;
using base::testing::readFile;
using base::testing::TempDir;
using base::testing::writeFile;

// Both the textual check and the check after resolving links refuse with this text, while a
// failure to resolve starts with "realpath", so comparing it exactly tells a refusal from a system
// error.
constexpr const char* kOutside = "refusing to remove directory outside development home";

// Uses lstat, so a link counts as existing even when it dangles; the removal tests need that to
// tell a removed link from a missing target.
bool exists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

// Missing ancestors are made too, so one call for "/proj/src/deep/deeper" builds the whole chain.
void makeDir(const std::string& path) {
  fs::create_directories(path);
}

// The target is stored as text and need not exist, which lets tests make dangling links and a link
// to itself.
void link(const std::string& target, const std::string& path) {
  fs::create_symlink(target, path);
}

// Runs `work` in a child process without root's right to ignore permissions (as the user
// nobody when the tests run as root) and returns the text it produced, or "<failed>".
std::string withoutRootRights(const std::function<std::string()>& work) {
  // An ordinary user is already bound by permission bits, so no child is needed.
  if (::geteuid() != 0) return work();
  const passwd* nobody = ::getpwnam("nobody");
  if (nobody == nullptr) return "<failed>";
  int pipeEnds[2];
  if (::pipe2(pipeEnds, O_CLOEXEC) != 0) return "<failed>";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipeEnds[0]);
    // The order matters: once setuid has given up root, the process may no longer change its
    // groups.
    if (::setgroups(0, nullptr) != 0 || ::setgid(nobody->pw_gid) != 0 ||
        ::setuid(nobody->pw_uid) != 0) {
      ::_exit(1);
    }
    // The child works on a copy of the memory, so only this text and changes to the file system
    // reach the parent.
    const std::string text = work();
    const bool written =
        ::write(pipeEnds[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::_exit(written ? 0 : 1);
  }
  ::close(pipeEnds[1]);
  // The parent has closed its own write end by now; while it stayed open, the read below would
  // never see the end of the data.
  std::string text;
  pollfd readable{.fd = pipeEnds[0], .events = POLLIN, .revents = 0};
  bool complete = false;
  // The ten seconds count afresh for each chunk. A timeout leaves the loop with `complete` still
  // false.
  while (::poll(&readable, 1, 10'000) == 1) {
    char buffer[4096];
    const ssize_t count = ::read(pipeEnds[0], buffer, sizeof buffer);
    // Zero means the child has closed its end, so the text is whole; a negative count is a read
    // error and leaves it incomplete.
    if (count <= 0) {
      complete = count == 0;
      break;
    }
    text.append(buffer, static_cast<size_t>(count));
  }
  ::close(pipeEnds[0]);
  // A child that may still be running is killed first, since the waitpid below would otherwise
  // block for as long as it hangs.
  if (!complete) ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  // The conditional applies to the whole chain of conditions: text counts only if it arrived
  // completely and the child exited with 0.
  return complete && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? text : "<failed>";
}

// Error, existence, task file and path end up in one string, so a single comparison covers them
// all.
std::string describe(const base::Result<CheckDirResult>& result) {
  if (!result) return "error: " + result.error().message();
  return std::string(result->Exists ? "exists" : "absent") +
         (result->HasTaskFile ? " with task file" : "") + " at " + result->Path;
}

// A temporary folder the user nobody can search, holding the development home "dev".
class ProjectDirsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::chmod(root.path().c_str(), 0755);
    makeDir(home);
  }

  // Must stay declared before `home`, which is built from it; members are initialised in order of
  // declaration.
  TempDir root;
  const std::string home = root / "dev";
};

// Cleaning is purely textual: doubled slashes and "." go, a relative home stays relative, and an
// empty home yields the bare name rather than "/app".
TEST_F(ProjectDirsTest, ProjectPathsAreTheHomeJoinedWithTheName) {
  EXPECT_EQ(projectDirPath("/Users/ada/dev", "app"), "/Users/ada/dev/app");
  EXPECT_EQ(projectDirPath("/Users/ada/dev/", "app"), "/Users/ada/dev/app");
  EXPECT_EQ(projectDirPath("/Users/ada/./dev//", "app"), "/Users/ada/dev/app");
  EXPECT_EQ(projectDirPath("dev", "app"), "dev/app");
  EXPECT_EQ(projectDirPath("", "app"), "app");
}

// Lookups follow links, so "to-ready" reports the same state as "ready", but the path in the
// result is the one asked for, not the link's target.
TEST_F(ProjectDirsTest, WhatAProjectFolderHolds) {
  makeDir(home + "/empty");
  makeDir(home + "/ready");
  writeFile(home + "/ready/morvek-task.yaml", "version: \"1\"\n");
  makeDir(home + "/odd/morvek-task.yaml");  // a task "file" of any kind counts
  writeFile(home + "/file", "");
  link(home + "/ready", home + "/to-ready");
  link(home + "/file", home + "/to-file");
  link(home + "/nowhere", home + "/dangling");

  const std::vector<std::pair<std::string, std::string>> cases = {
      {"absent", "absent at " + home + "/absent"},
      {"empty", "exists at " + home + "/empty"},
      {"ready", "exists with task file at " + home + "/ready"},
      {"odd", "exists with task file at " + home + "/odd"},
      {"to-ready", "exists with task file at " + home + "/to-ready"},
      {"dangling", "absent at " + home + "/dangling"},
      {"file", "error: \"" + home + "/file\" exists but is not a directory"},
      {"to-file", "error: \"" + home + "/to-file\" exists but is not a directory"},
  };
  for (const auto& [name, expected] : cases) {
    EXPECT_EQ(describe(inspectProjectDir(projectDirPath(home, name))), expected) << name;
  }
  // Nothing was created by looking, not even a missing development home.
  EXPECT_EQ(describe(inspectProjectDir(root / "missing/app")),
            "absent at " + (root / "missing/app"));
  EXPECT_FALSE(exists(root / "missing"));
}

// Looking up a path needs search permission on the folders above it, not on the path itself. So
// "locked/app" fails and counts as absent, while "unlisted" is found but the task file in it is
// not, although it is there.
TEST_F(ProjectDirsTest, WhatCannotBeLookedUpCountsAsAbsent) {
  makeDir(home + "/locked/app");
  makeDir(home + "/unlisted");
  writeFile(home + "/unlisted/morvek-task.yaml", "");
  ::chmod((home + "/locked").c_str(), 0);
  ::chmod((home + "/unlisted").c_str(), 0600);  // readable, but its entries cannot be reached

  EXPECT_EQ(withoutRootRights([&] {
              return describe(inspectProjectDir(home + "/locked/app")) + "; " +
                     describe(inspectProjectDir(home + "/unlisted"));
            }),
            "absent at " + home + "/locked/app; exists at " + home + "/unlisted");
}

// Each path goes through both removal functions, as they share one check of the location.
TEST_F(ProjectDirsTest, RemovalsThatLeaveTheDevelopmentHomeAreRefused) {
  makeDir(home + "/proj");
  makeDir(root / "outside/victim");
  makeDir(root / "dev-old/proj");
  link(root / "outside", home + "/out");     // a link in a parent folder leading outside
  link(root.path().string(), home + "/up");  // through which the home itself is reached

  // All but the last three fail as text: "dev/proj/../../outside" cleans to "outside" beside the
  // home, and "dev-old/proj" does not start with "dev/", slash included. The last three pass as
  // text and fail once the parent is resolved: "dev/out/victim" becomes "outside/victim", and
  // "dev/up/dev" becomes the home itself, which is not strictly inside itself.
  const std::vector<std::string> refused = {
      home + "/../outside/victim",
      home + "/proj/../../outside",
      home,
      home + "/",
      home + "/.",
      home + "/proj/..",
      root / "dev-old/proj",
      root / "dev-old",
      root.path().string(),
      "/",
      home + "/out/victim",
      home + "/up/dev",
      home + "/up/outside",
  };
  for (const std::string& path : refused) {
    auto removed = removeInsideDevHome(home, path);
    // ASSERT ends the test at the first path that was removed, before later entries such as "/"
    // are tried.
    ASSERT_FALSE(removed) << path << " was removed";
    EXPECT_EQ(removed.error().message(), kOutside) << path;
    auto removedIfEmpty = removeIfEmptyInsideDevHome(home, path);
    ASSERT_FALSE(removedIfEmpty) << path << " was removed while empty";
    EXPECT_EQ(removedIfEmpty.error().message(), kOutside) << path;
  }
  // A relative path is taken from the working directory, which is not in the home.
  auto relative = removeInsideDevHome(home, "proj");
  ASSERT_FALSE(relative);
  EXPECT_EQ(relative.error().message(), kOutside);

  EXPECT_TRUE(exists(home + "/proj"));
  EXPECT_TRUE(exists(root / "outside/victim"));
  EXPECT_TRUE(exists(root / "dev-old/proj"));
}

// The link is the parent of the path here. realpath fails on it but lstat finds it, so it is not
// taken for a folder yet to be made, and the search ends with realpath's error instead of climbing
// to the home.
TEST_F(ProjectDirsTest, APathInsideThatCannotBeResolvedGivesTheSystemsReason) {
  link(home + "/loop", home + "/loop");
  link(root / "nowhere", home + "/dangling");
  const struct {
    std::string path, error;
  } cases[] = {
      {home + "/loop/proj", "realpath " + home + "/loop: Too many levels of symbolic links"},
      {home + "/dangling/proj", "realpath " + home + "/dangling: No such file or directory"},
  };
  for (const auto& c : cases) {
    auto removed = removeInsideDevHome(home, c.path);
    ASSERT_FALSE(removed) << c.path;
    EXPECT_EQ(removed.error().message(), c.error);
  }
  // The links themselves are inside and go.
  EXPECT_TRUE(removeInsideDevHome(home, home + "/loop"));
  EXPECT_TRUE(removeInsideDevHome(home, home + "/dangling"));
  EXPECT_FALSE(exists(home + "/loop"));
}

// Covers links within a project, a project that is itself a link, missing paths, and a home
// reached through a link.
TEST_F(ProjectDirsTest, RemovalsInsideTheDevelopmentHome) {
  makeDir(home + "/proj/src/deep/deeper");
  writeFile(home + "/proj/src/deep/deeper/main.c", "int main(void) { return 0; }\n");
  writeFile(home + "/proj/.env", "A=1\n");
  makeDir(home + "/other");
  // Links inside a project lead elsewhere: they go, what they lead to stays.
  makeDir(root / "shared/cache");
  writeFile(root / "shared/cache/keep.txt", "kept");
  writeFile(root / "notes.txt", "kept");
  link(root / "shared", home + "/proj/shared");
  link(root / "notes.txt", home + "/proj/notes.txt");
  link(root / "shared", home + "/linked-proj");

  EXPECT_TRUE(removeInsideDevHome(home, home + "/proj"));
  EXPECT_FALSE(exists(home + "/proj"));
  EXPECT_TRUE(removeInsideDevHome(home + "/", home + "/linked-proj"));
  EXPECT_FALSE(exists(home + "/linked-proj"));
  EXPECT_EQ(readFile(root / "shared/cache/keep.txt"), "kept");
  EXPECT_EQ(readFile(root / "notes.txt"), "kept");

  // ".." that stays inside is fine; a path that is gone already is success.
  EXPECT_TRUE(removeInsideDevHome(home, home + "/proj/../other"));
  EXPECT_FALSE(exists(home + "/other"));
  EXPECT_TRUE(removeInsideDevHome(home, home + "/gone"));
  // The parent is missing as well: resolving climbs from "gone" to the home, appends "gone" again,
  // and the removal then finds nothing, which is success.
  EXPECT_TRUE(removeInsideDevHome(home, home + "/gone/deeper"));

  // A development home reached through a link holds the same projects.
  makeDir(home + "/proj2");
  link(home, root / "dev-link");
  // Both texts start with "dev-link", and both resolve to the real home, so the two checks agree.
  EXPECT_TRUE(removeInsideDevHome(root / "dev-link", root / "dev-link/proj2"));
  EXPECT_FALSE(exists(home + "/proj2"));
  // The text decides first: the same folder named by its real path is not under the
  // home's name.
  makeDir(home + "/proj3");
  EXPECT_FALSE(removeInsideDevHome(root / "dev-link", home + "/proj3"));
  EXPECT_TRUE(exists(home + "/proj3"));
}

// The decision is left to rmdir: "not empty" and "no such file" become success, and other errors
// are reported.
TEST_F(ProjectDirsTest, AFolderIsRemovedOnlyWhileEmpty) {
  makeDir(home + "/empty");
  makeDir(home + "/used");
  writeFile(home + "/used/.hidden", "");
  makeDir(root / "elsewhere");
  link(root / "elsewhere", home + "/linked");
  writeFile(home + "/file", "kept");

  EXPECT_TRUE(removeIfEmptyInsideDevHome(home, home + "/empty"));
  EXPECT_FALSE(exists(home + "/empty"));
  // Anything in it, a hidden file too, keeps the folder; that is no failure.
  EXPECT_TRUE(removeIfEmptyInsideDevHome(home, home + "/used"));
  EXPECT_TRUE(exists(home + "/used/.hidden"));
  EXPECT_TRUE(removeIfEmptyInsideDevHome(home, home + "/gone"));
  // Neither a link to an empty folder nor a file is a folder to take back.
  auto linked = removeIfEmptyInsideDevHome(home, home + "/linked");
  ASSERT_FALSE(linked);
  // rmdir does not follow a link in the last element, hence this reason. The message names the
  // resolved path, which equals this text only where the home's own path holds no links.
  EXPECT_EQ(linked.error().message(), "rmdir " + home + "/linked: Not a directory");
  EXPECT_TRUE(exists(home + "/linked"));
  EXPECT_TRUE(exists(root / "elsewhere"));
  EXPECT_FALSE(removeIfEmptyInsideDevHome(home, home + "/file"));
  EXPECT_EQ(readFile(home + "/file"), "kept");
}

// stuck.txt fails first; "locked" and the project then fail as well because they are not empty,
// but only the first failure is kept. The order in which the folder is listed does not matter,
// since the other entries go without error.
TEST_F(ProjectDirsTest, RemovalGoesOnPastFailuresAndReportsTheFirst) {
  // The project belongs to nobody, but one folder in it to root: its file cannot go.
  const std::string project = home + "/proj";
  makeDir(project + "/locked");
  writeFile(project + "/locked/stuck.txt", "");
  writeFile(project + "/a.txt", "");
  makeDir(project + "/sub");
  writeFile(project + "/sub/b.txt", "");
  if (::geteuid() == 0) {
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    // Deleting an entry takes write permission on the folder that holds it, so the project and
    // "sub" must change owner. "locked" is left out and stays root's.
    for (const std::string& path :
         {project, project + "/a.txt", project + "/sub", project + "/sub/b.txt", home}) {
      ASSERT_EQ(::chown(path.c_str(), nobody->pw_uid, nobody->pw_gid), 0) << path;
    }
  } else {
    ::chmod((project + "/locked").c_str(), 0555);
  }

  EXPECT_EQ(withoutRootRights([&] {
              auto removed = robustRemoveAll(project);
              return removed ? std::string("removed") : removed.error().message();
            }),
            "unlinkat " + project + "/locked/stuck.txt: Permission denied");
  // The child's removals show here because both processes see the same file system.
  EXPECT_FALSE(exists(project + "/a.txt"));
  EXPECT_FALSE(exists(project + "/sub"));
  EXPECT_TRUE(exists(project + "/locked/stuck.txt"));
  ::chmod((project + "/locked").c_str(), 0755);
}

// An empty path returns before any system call, and a plain file is removed just as a folder would
// be.
TEST_F(ProjectDirsTest, RemovingWhatIsNotThereSucceeds) {
  EXPECT_TRUE(robustRemoveAll(root / "absent"));
  EXPECT_TRUE(robustRemoveAll(root / "absent/below"));
  EXPECT_TRUE(robustRemoveAll(""));
  writeFile(root / "file", "");
  EXPECT_TRUE(robustRemoveAll(root / "file"));
  EXPECT_FALSE(exists(root / "file"));
}

}  // namespace
}  // namespace morvek::app
