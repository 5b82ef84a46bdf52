#include "executor/shellenv.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "model/base_names.hpp"
#include "testing/eventually.hpp"
#include "testing/files.hpp"
#include "testing/processes.hpp"
#include "testing/scoped_env.hpp"
#include "testing/temp_dir.hpp"

namespace morvek::tasks {
namespace {

using namespace std::chrono_literals;
using testing::ScopedEnv;
using testing::TempDir;

TEST(DetectShellTest, PrefersAnExistingShellVariable) {
  // The fallback depends on the machine, so it is worked out here the same way rather than fixed.
  const std::string fallback = std::filesystem::exists("/bin/zsh") ? "/bin/zsh" : "/bin/sh";
  {
    ScopedEnv shell("SHELL", std::nullopt);
    EXPECT_EQ(detectShell(), fallback);
  }
  {
    ScopedEnv shell("SHELL", "");
    EXPECT_EQ(detectShell(), fallback);
  }
  {
    ScopedEnv shell("SHELL", "/nonexistent/zsh");
    EXPECT_EQ(detectShell(), fallback);
  }
  ScopedEnv shell("SHELL", "/bin/bash");
  EXPECT_EQ(detectShell(), "/bin/bash");
}

TEST(BuildProbeCommandTest, SourcesTheStartupFileOfZshAndBash) {
  const std::string zsh = "test -f ~/.zshrc && source ~/.zshrc >/dev/null 2>&1; env -0";
  const std::string bash = "test -f ~/.bashrc && source ~/.bashrc >/dev/null 2>&1; env -0";
  EXPECT_EQ(buildProbeCommand("/bin/zsh"), zsh);
  EXPECT_EQ(buildProbeCommand("/usr/local/bin/zsh5"), zsh);
  EXPECT_EQ(buildProbeCommand("/opt/homebrew/bin/bash"), bash);
  EXPECT_EQ(buildProbeCommand("/usr/local/bin/fish"), "env -0");
  EXPECT_EQ(buildProbeCommand("/bin/sh"), "env -0");
  EXPECT_EQ(buildProbeCommand("bash"), "env -0");
}

TEST(ParseNullTerminatedEnvTest, KeepsValuesIntactAndSkipsPiecesWithoutName) {
  using namespace std::string_literals;
  // The s suffix keeps the embedded NULs; a plain C string would end after "A=1". The later A=2
  // replaces A=1, "noequals" and "=bad" are dropped, and EMPTY stays with an empty value.
  auto vars = parseNullTerminatedEnv("A=1\0B=x=y\nz\0noequals\0=bad\0EMPTY=\0A=2\0"s);
  ASSERT_TRUE(vars.has_value());
  EXPECT_EQ(*vars, (EnvVars{{"A", "2"}, {"B", "x=y\nz"}, {"EMPTY", ""}}));
  EXPECT_FALSE(parseNullTerminatedEnv("").has_value());
  EXPECT_FALSE(parseNullTerminatedEnv("\0\0\0"s).has_value());
  EXPECT_FALSE(parseNullTerminatedEnv("junk\0=x\0"s).has_value());
}

TEST(EnsureWellKnownPathsTest, AppendsExistingMissingDirectoriesInOrder) {
  TempDir dir;
  const std::string a = dir / "a", b = dir / "b", file = dir / "file", missing = dir / "missing";
  std::filesystem::create_directory(a);
  std::filesystem::create_directory(b);
  testing::writeFile(file, "");
  // Of these, missing does not exist and file is no directory, so only a and b can be appended.
  const std::string_view candidates[] = {a, missing, file, b};

  EXPECT_EQ(ensureWellKnownPaths("/usr/bin:" + a, candidates), "/usr/bin:" + a + ":" + b);
  EXPECT_EQ(ensureWellKnownPaths("", candidates), a + ":" + b);
  // A trailing slash is a different entry; duplicates already present stay as they are.
  EXPECT_EQ(ensureWellKnownPaths(a + "/", candidates), a + "/:" + a + ":" + b);
  // Both candidates are present, so the path comes back unchanged, with its empty entry, its
  // repeated /x and b ahead of a.
  const std::string complete = "/x::/x:" + b + ":" + a;
  EXPECT_EQ(ensureWellKnownPaths(complete, candidates), complete);
}

class LoginShellTest : public ::testing::Test {
 protected:
  // A stand-in login shell named `name`, running a real bash with HOME set to `dir`.
  void useShell(const std::string& name, const std::string& body) {
    // The script's name matters, because buildProbeCommand picks the start-up file by the end of
    // the path. A second call first destroys the earlier ScopedEnv, then sets the new value.
    shell_.emplace("SHELL", testing::writeScript(dir_, name, body));
  }

  // Declared first because home_ reads its path, and therefore destroyed last, after the variables
  // have been restored.
  TempDir dir_;
  ScopedEnv home_{"HOME", dir_.path().string()};
  std::optional<ScopedEnv> shell_;
};

TEST_F(LoginShellTest, ReadsTheEnvironmentAndDiscardsWhatTheStartupFilePrints) {
  testing::writeFile(dir_ / ".bashrc", "echo chatter; echo noise >&2; export FROM_RC='a=b\nc'\n");
  useShell("bash", "#!/bin/bash\nexec /bin/bash \"$@\"\n");
  auto env = resolveLoginEnv();
  ASSERT_TRUE(env.has_value());
  EXPECT_EQ(env->at("FROM_RC"), "a=b\nc");
  EXPECT_EQ(env->at("HOME"), dir_.path().string());
  // Pieces end only at NUL, so leaked output would be glued to the front of the first variable's
  // name.
  for (const auto& [name, value] : *env) EXPECT_EQ(name.find("chatter"), std::string::npos);
}

TEST_F(LoginShellTest, GivesNothingForFailuresAndEmptyOutput) {
  useShell("bash", "#!/bin/bash\nexit 3\n");
  EXPECT_FALSE(resolveLoginEnv().has_value());
  // This shell succeeds but prints only separators, so the parser is what rejects it.
  useShell("sh", "#!/bin/sh\nprintf '\\0\\0\\0'\n");
  EXPECT_FALSE(resolveLoginEnv().has_value());
}

TEST_F(LoginShellTest, KillsASlowStartupFileAndEverythingItStarted) {
  const std::string pidFile = dir_ / "sleeper.pid";
  testing::writeFile(dir_ / ".bashrc", "sleep 60 & echo $! > '" + pidFile + "'; wait\n");
  useShell("bash", "#!/bin/bash\nexec /bin/bash \"$@\"\n");
  // A known inherited PATH makes the fallback recognisable; well-known directories may follow it,
  // hence the prefix check.
  ScopedEnv path("PATH", "/usr/bin:/bin");

  const auto start = std::chrono::steady_clock::now();
  const std::string searchPath = LoginEnvPATH();  // the probe fails: the inherited PATH
  // Just under the 5-second limit, this shows that the probe ran until it was stopped and did not
  // fail early.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 4900ms);
  EXPECT_TRUE(searchPath.starts_with("/usr/bin:/bin")) << searchPath;
  const int sleeper = testing::readPidFile(pidFile);
  EXPECT_TRUE(testing::eventually([&] { return !testing::processAlive(sleeper); }));
}

}  // namespace
}  // namespace morvek::tasks
