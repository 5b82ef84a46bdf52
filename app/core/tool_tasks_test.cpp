// The built-in tool task files as the engine reads them, and their macOS commands run the
// way macOS would run them: in a shell, with stand-ins for osascript and open.

#include "core/tool_tasks.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <optional>
#include <vector>

#include "executor/process.hpp"
#include "steprunner/preview.hpp"
#include "testing/files.hpp"
#include "testing/temp_dir.hpp"

namespace morvek::app {
namespace {

using base::testing::readFile;
using base::testing::TempDir;
using base::testing::writeScript;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// What one tool file must hold: the darwin and windows variants exactly as offered on those
// platforms, and the Linux variant where Linux has the tool.
struct ToolFile {
  // The file's name without its extension. It can differ from the tool the file declares:
  // claude-code-all declares claude-code.
  std::string key;
  std::string tool;
  std::string darwinCheck, windowsCheck;
  std::string darwinInstall, windowsInstall;
  std::string checkID, checkName;
  std::string commandID, commandName, mode;
  std::string darwinRun;  // empty: the Terminal pattern, checked by running it below
  std::string windowsRun;
  // On Linux: the command step's id, mode and command; none when Linux lacks the tool.
  std::optional<std::array<std::string, 3>> linuxCommand;
  std::string linuxCheck, linuxInstall;
};

// Used by both files that declare claude-desktop, so a change to one of them has to be made in the
// other too.
constexpr const char* kClaudeWindowsCheck =
    "powershell -NoProfile -Command \"Get-Command 'Claude.exe' -ErrorAction SilentlyContinue\"";
constexpr const char* kClaudeWindowsInstall =
    "winget install --id Anthropic.Claude -e --source winget --accept-source-agreements "
    "--accept-package-agreements";
// The two agreement flags stand in the other order than in the constant above. Commands are
// compared as whole strings, so the order matters.
constexpr const char* kClaudeCodeWindowsInstall =
    "winget install Anthropic.ClaudeCode --source winget --accept-package-agreements "
    "--accept-source-agreements";

// The expected contents, built on the first call and shared afterwards. A member left out of an
// entry is empty, and the tests give that a meaning: without darwinRun the macOS command is
// checked by running it, and without linuxCommand the launch must have no Linux command.
const std::vector<ToolFile>& toolFiles() {
  static const std::vector<ToolFile> files = {
      {.key = "cursor",
       .tool = "cursor",
       .darwinCheck = "test -d '/Applications/Cursor.app'",
       .windowsCheck = "cursor --version",
       .darwinInstall = "brew install --cask cursor",
       .windowsInstall = "winget install Anysphere.Cursor --source winget "
                         "--accept-package-agreements --accept-source-agreements",
       .checkID = "verify-cursor",
       .checkName = "Verify Cursor",
       .commandID = "open-cursor",
       .commandName = "Open project in Cursor",
       .mode = "background",
       .darwinRun = "open -a Cursor .",
       .windowsRun = "cursor .",
       .linuxCommand = {{"open-cursor-linux", "", "setsid -f cursor . </dev/null >/dev/null 2>&1"}},
       .linuxCheck = "cursor --version"},
      {.key = "vscode",
       .tool = "vscode",
       .darwinCheck = "test -d '/Applications/Visual Studio Code.app'",
       .windowsCheck = "code --version",
       .darwinInstall = "brew install --cask visual-studio-code",
       .windowsInstall = "winget install Microsoft.VisualStudioCode --source winget "
                         "--accept-package-agreements --accept-source-agreements",
       .checkID = "verify-vscode",
       .checkName = "Verify VS Code",
       .commandID = "open-vscode",
       .commandName = "Open project in VS Code",
       .mode = "background",
       .darwinRun = "open -a 'Visual Studio Code' .",
       .windowsRun = "code .",
       .linuxCommand = {{"open-vscode-linux", "", "setsid -f code . </dev/null >/dev/null 2>&1"}},
       .linuxCheck = "code --version"},
      {.key = "opencode",
       .tool = "opencode",
       .darwinCheck = "opencode version",
       .windowsCheck = "opencode version",
       .darwinInstall = "brew install anomalyco/tap/opencode",
       .windowsInstall = "npm install -g opencode-ai",
       .checkID = "verify-opencode",
       .checkName = "Verify OpenCode",
       .commandID = "open-opencode",
       .commandName = "Open project in OpenCode",
       .mode = "background",
       .windowsRun = "start cmd /k \"cd /d %CD% && opencode\"",
       .linuxCommand = {{"open-opencode-linux", "terminal", "opencode"}},
       .linuxCheck = "opencode version",
       .linuxInstall = "npm install -g opencode-ai"},
      {.key = "claude-code",
       .tool = "claude-code",
       .darwinCheck = "claude --version",
       .windowsCheck = "claude --version",
       .darwinInstall = "brew install claude-code",
       .windowsInstall = kClaudeCodeWindowsInstall,
       .checkID = "verify-claude-code",
       .checkName = "Verify Claude Code",
       .commandID = "open-claude-code",
       .commandName = "Open project in Claude Code",
       .mode = "background",
       .windowsRun = "start cmd /k \"cd /d %CD% && claude\"",
       .linuxCommand = {{"open-claude-code-linux", "terminal", "claude"}},
       .linuxCheck = "claude --version"},
      {.key = "claude-code-all",
       .tool = "claude-code",
       .darwinCheck = "claude --version",
       .windowsCheck = "claude --version",
       .darwinInstall = "brew install claude-code",
       .windowsInstall = kClaudeCodeWindowsInstall,
       .checkID = "verify-claude-code",
       .checkName = "Verify Claude Code",
       .commandID = "open-claude-code-all",
       .commandName = "Open project in Claude Code (all permissions)",
       .mode = "background",
       .windowsRun = "start cmd /k \"cd /d %CD% && claude --dangerously-skip-permissions\"",
       .linuxCommand = {{"open-claude-code-all-linux", "terminal",
                         "claude --dangerously-skip-permissions"}},
       .linuxCheck = "claude --version"},
      {.key = "claude-cowork",
       .tool = "claude-desktop",
       .darwinCheck = "test -d /Applications/Claude.app",
       .windowsCheck = kClaudeWindowsCheck,
       .darwinInstall = "brew install --cask claude",
       .windowsInstall = kClaudeWindowsInstall,
       .checkID = "verify-claude-desktop",
       .checkName = "Verify Claude Desktop",
       .commandID = "open-claude-cowork",
       .commandName = "Open project in Claude Cowork",
       .mode = "background",
       .darwinRun = "open \"claude://cowork/new?folder=$MORVEK_PROJECT_DIR_ENCODED\"",
       .windowsRun = "start \"\" \"claude://cowork/new?folder=%MORVEK_PROJECT_DIR_ENCODED%\""},
      {.key = "claude-desktop",
       .tool = "claude-desktop",
       .darwinCheck = "test -d /Applications/Claude.app",
       .windowsCheck = kClaudeWindowsCheck,
       .darwinInstall = "brew install --cask claude",
       .windowsInstall = kClaudeWindowsInstall,
       .checkID = "verify-claude-desktop",
       .checkName = "Verify Claude Desktop",
       .commandID = "open-claude-desktop",
       .commandName = "Launch Claude Desktop",
       .mode = "",
       .darwinRun = "open -a Claude",
       .windowsRun = "start \"\" \"Claude\""},
  };
  return files;
}

// Throws instead of returning an error because a gtest ASSERT cannot be used in a function that
// returns a value. The exception fails the calling test with the message of the lookup or the
// parser.
tasks::PreviewResult preview(const std::string& key) {
  auto yaml = getToolYAML(key);
  if (!yaml) throw std::runtime_error(yaml.error().message());
  auto previewed = tasks::steprunner::PreviewString(*yaml);
  if (!previewed) throw std::runtime_error(key + ": " + previewed.error().message());
  return std::move(*previewed);
}

// The steps a run on `platform` carries out, in run order.
std::vector<tasks::StepSummary> stepsOn(const tasks::PreviewResult& previewed,
                                        const std::string& platform) {
  std::vector<tasks::StepSummary> steps;
  for (const tasks::StepSummary& step : previewed.StepSummaries) {
    // A step that names no platform belongs to all of them.
    if (step.Platforms.empty() ||
        std::ranges::find(step.Platforms, platform) != step.Platforms.end())
      steps.push_back(step);
  }
  return steps;
}

// The reference points into `previewed`, so it must not be kept longer than that object.
const tasks::Step& fileStep(const tasks::PreviewResult& previewed, const std::string& id) {
  for (const tasks::Step& step : previewed.File.Steps) {
    if (step.ID == id) return step;
  }
  throw std::runtime_error("no step " + id);
}

// The marker keeps a platform without an entry apart from one whose text is empty.
std::string resolved(const tasks::PlatformString& text, const std::string& platform) {
  const auto found = text.Resolve(platform);
  return found.found ? found.text : "<none>";
}

// Gives the same marker whether the whole map is absent or only the platform's entry is.
std::string entry(const std::optional<tasks::PlatformMap>& map, const std::string& platform) {
  if (!map || !map->contains(platform)) return "<none>";
  return map->at(platform);
}

TEST(ToolTasksTest, EachToolFileHoldsItsCheckInstallAndLaunchPerPlatform) {
  for (const ToolFile& expected : toolFiles()) {
    SCOPED_TRACE(expected.key);
    const tasks::PreviewResult previewed = preview(expected.key);
    EXPECT_EQ(previewed.File.Version, "1");
    // Exactly one tool is allowed, so an extra one fails even when the expected one is present.
    // These are assertions that stop the test, since the lookup below needs the entry.
    ASSERT_TRUE(previewed.File.Tools && previewed.File.Tools->size() == 1u);
    ASSERT_TRUE(previewed.File.Tools->contains(expected.tool));
    const tasks::ToolDef& tool = previewed.File.Tools->at(expected.tool);
    EXPECT_EQ(resolved(tool.Check, "darwin"), expected.darwinCheck);
    EXPECT_EQ(resolved(tool.Check, "windows"), expected.windowsCheck);
    EXPECT_EQ(resolved(tool.Check, "linux"),
              expected.linuxCheck.empty() ? "<none>" : expected.linuxCheck);
    EXPECT_EQ(entry(tool.Install, "darwin"), expected.darwinInstall);
    EXPECT_EQ(entry(tool.Install, "windows"), expected.windowsInstall);
    EXPECT_EQ(entry(tool.Install, "linux"),
              expected.linuxInstall.empty() ? "<none>" : expected.linuxInstall);
    EXPECT_FALSE(tool.InstallFallback);
    EXPECT_EQ(tool.BinPath, "");
    EXPECT_FALSE(tool.Privileged);

    // macOS and Windows run the same two steps: the check, then the launch after it.
    for (const std::string platform : {"darwin", "windows"}) {
      SCOPED_TRACE(platform);
      const auto steps = stepsOn(previewed, platform);
      // Stops the test here, because both elements are indexed below.
      ASSERT_EQ(steps.size(), 2u);
      EXPECT_EQ(steps[0].ID, expected.checkID);
      EXPECT_EQ(steps[0].Name, expected.checkName);
      EXPECT_EQ(steps[0].Type, tasks::StepType::ToolCheck);
      EXPECT_EQ(steps[0].Tool, expected.tool);
      EXPECT_THAT(steps[0].DependsOn, IsEmpty());
      EXPECT_EQ(steps[1].ID, expected.commandID);
      EXPECT_EQ(steps[1].Name, expected.commandName);
      EXPECT_EQ(steps[1].Type, tasks::StepType::Command);
      EXPECT_EQ(steps[1].Mode, expected.mode);
      // The dependency is what keeps the launch from running ahead of the check.
      EXPECT_THAT(steps[1].DependsOn, ElementsAre(expected.checkID));
    }
    // The platform's command text is read from the step in the file; the summaries above serve for
    // order, names and dependencies.
    const tasks::Step& command = fileStep(previewed, expected.commandID);
    // Skipped for opencode, claude-code and claude-code-all, whose macOS command is run in the
    // Terminal test instead.
    if (!expected.darwinRun.empty()) {
      EXPECT_EQ(resolved(command.Run, "darwin"), expected.darwinRun);
    }
    EXPECT_EQ(resolved(command.Run, "windows"), expected.windowsRun);

    const auto linuxSteps = stepsOn(previewed, "linux");
    // Two steps are expected even for a tool that Linux lacks: its check and launch steps still
    // apply there.
    ASSERT_EQ(linuxSteps.size(), 2u);
    EXPECT_EQ(linuxSteps[0].ID, expected.checkID);
    if (expected.linuxCommand) {
      const auto& [id, mode, run] = *expected.linuxCommand;
      // The Linux launch is a step of its own with its own id, such as open-cursor-linux beside
      // open-cursor, but it shows the same name and depends on the same check.
      EXPECT_EQ(linuxSteps[1].ID, id);
      EXPECT_EQ(linuxSteps[1].Name, expected.commandName);
      EXPECT_EQ(linuxSteps[1].Mode, mode);
      EXPECT_THAT(linuxSteps[1].DependsOn, ElementsAre(expected.checkID));
      EXPECT_EQ(resolved(fileStep(previewed, id).Run, "linux"), run);
    } else {
      // Without the tool on Linux the check fails there, and the launch has no command.
      EXPECT_EQ(resolved(command.Run, "linux"), "<none>");
    }
  }
}

TEST(ToolTasksTest, OnlyTheBuiltInFilesCanBeRead) {
  // "../openwith/vscode" would reach a real file if the key were used as a path, "vscode.yaml"
  // becomes vscode.yaml.yaml, and "VSCODE" shows that case counts.
  for (const std::string key : {"nope", "../openwith/vscode", "vscode.yaml", "", "VSCODE"}) {
    auto found = getToolYAML(key);
    ASSERT_FALSE(found) << key;
    // The key appears twice, quoted and inside the file name. None of these keys holds a character
    // that needs escaping, so plain concatenation gives the quoted form.
    EXPECT_EQ(found.error().message(), "task file not found for tool \"" + key +
                                           "\": open tasks/openwith/" + key +
                                           ".yaml: file does not exist");
  }
}

// The arguments a stand-in recorded, one per NUL-terminated entry.
std::vector<std::string> recordedArgs(const std::string& path) {
  std::vector<std::string> args;
  const std::string text = readFile(path);
  // For "-e", NUL, "x", NUL the entries start at 0 and 3, and the loop ends at 5, the size. An
  // empty file gives an empty list, which is what a program started without arguments records.
  for (size_t start = 0; start < text.size();) {
    const size_t end = text.find('\0', start);
    args.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return args;
}

// The text of an AppleScript string literal as AppleScript reads it; none when the literal
// is malformed (a bare quote, an unknown escape, no closing quote).
std::optional<std::string> appleScriptString(const std::string& literal) {
  // The length check keeps a single quote character from counting as both the opening and the
  // closing one.
  if (literal.size() < 2 || literal.front() != '"' || literal.back() != '"') return std::nullopt;
  std::string text;
  // Visits only the characters between the two outer quotes.
  for (size_t at = 1; at + 1 < literal.size(); ++at) {
    const char c = literal[at];
    // A quote that belongs to the text arrives behind a backslash and is consumed below, so one
    // met here would have ended the literal early.
    if (c == '"') return std::nullopt;
    if (c != '\\') {
      text += c;
      continue;
    }
    // A backslash directly before the last quote escapes it and leaves the literal open. In the
    // four characters "a\" the backslash is at 2, and 2 + 2 reaches the size of 4.
    if (at + 2 >= literal.size()) return std::nullopt;
    // Steps over the escaped character as well, so two backslashes followed by n give one
    // backslash and the letter n, not a line break.
    switch (literal[++at]) {
      case '\\':
        text += '\\';
        break;
      case '"':
        text += '"';
        break;
      case 'n':
        text += '\n';
        break;
      case 'r':
        text += '\r';
        break;
      case 't':
        text += '\t';
        break;
      default:
        return std::nullopt;
    }
  }
  return text;
}

base::Result<tasks::ExitStatus> runShell(const std::string& shell, const std::string& command,
                                         const std::string& dir, std::vector<std::string> env) {
  // The command is a single argument after -c, so splitting, quoting and expansion are all left to
  // the shell under test.
  return tasks::runProcess(
      {.program = shell, .args = {"-c", command}, .env = std::move(env), .dir = dir},
      base::CancelToken());
}

TEST(ToolTasksTest, TheTerminalPatternOpensEveryFolderNameInTheTerminal) {
  TempDir root;
  // osascript records its arguments; the agents, reachable only through ~/.morvek/env as
  // tools installed by a tool check are, record theirs and the folder they started in.
  const TempDir stubs;
  // The redirection truncates the file, so it holds the arguments of the latest call only.
  writeScript(stubs, "osascript",
              "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > " +
                  root / "osascript.args" + "\n");
  const TempDir agents;
  for (const std::string program : {"opencode", "claude"}) {
    // The folder is written without a trailing line break, so that a name which itself ends in one
    // can be compared exactly.
    writeScript(agents, program,
                "#!/bin/sh\nprintf '%s' \"$PWD\" > " + root / "agent.pwd" +
                    "\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > " + root / "agent.args" +
                    "\n");
  }
  const TempDir home;
  std::filesystem::create_directories(home.path() / ".morvek");
  // The $PATH in this line is expanded when a shell reads the file, so the agents' folder is put
  // in front of whatever that shell already has.
  base::testing::writeFile(home / ".morvek/env",
                           "export PATH=\"" + agents.path().string() + ":$PATH\"\n");
  const std::vector<std::string> env = {"PATH=" + stubs.path().string() + ":/usr/bin:/bin",
                                        "HOME=" + home.path().string(), "LC_ALL=C.UTF-8"};

  // Each name strains a different layer: word splitting, shell quotes, AppleScript escapes,
  // expansion, line breaks and non-ASCII text. The one made of quotes and a backslash resembles
  // what shell quoting itself produces. The one ending in a line break matters because command
  // substitution drops trailing line breaks.
  const std::string names[] = {
      "plain",
      "with  spaces ",
      "it's",
      "say \"hi\"",
      "back\\slash and \\n and \\\"",
      "'\"'\\''",
      "$HOME $(touch pwned) `touch pwned` ${PATH}",
      "line\nbreak",
      "ends in a line break\n",
      "caf\xc3\xa9 100% & ; | * ? [x] {a,b} ~ #",
  };
  // The arguments the agent must receive; only claude-code-all adds one.
  const struct {
    std::string key;
    std::vector<std::string> agentArgs;
  } tools[] = {{"opencode", {}},
               {"claude-code", {}},
               {"claude-code-all", {"--dangerously-skip-permissions"}}};
  for (const auto& tool : tools) {
    // The temporary preview lives until the end of this statement, and resolved returns a copy, so
    // no reference into it remains.
    const std::string command =
        resolved(fileStep(preview(tool.key), "open-" + tool.key).Run, "darwin");
    // On some systems sh is a smaller shell than bash, so the command cannot rely on bash
    // features. With three tools, two shells and ten names the body runs 60 times.
    for (const std::string shell : {"bash", "sh"}) {
      for (const std::string& name : names) {
        SCOPED_TRACE(tool.key + " in " + shell + ": " + ::testing::PrintToString(name));
        const std::string project = root / ("projects/" + name);
        // The same folders serve every tool and shell; creating one that exists already is not an
        // error.
        std::filesystem::create_directories(project);
        // Without this, a launch that never reached the agent would leave the record of an earlier
        // run to be read.
        std::filesystem::remove(root / "agent.pwd");

        auto ran = runShell(shell, command, project, env);
        ASSERT_TRUE(ran && !ran->signaled && ran->code == 0);
        const auto args = recordedArgs(root / "osascript.args");
        // Two script lines, each behind its own -e: the first brings Terminal forward, the second
        // hands it the command.
        ASSERT_EQ(args.size(), 4u);
        EXPECT_EQ(args[0], "-e");
        EXPECT_EQ(args[1], "tell application \"Terminal\" to activate");
        EXPECT_EQ(args[2], "-e");
        const std::string doScript = "tell application \"Terminal\" to do script ";
        // Has to hold before the prefix is cut off below.
        ASSERT_TRUE(args[3].starts_with(doScript)) << args[3];
        // Everything after the prefix must be one complete literal. A quote from a folder name
        // that was not escaped gives no value here and fails the next assertion.
        const auto terminalLine = appleScriptString(args[3].substr(doScript.size()));
        ASSERT_TRUE(terminalLine) << args[3];

        // What the new Terminal window's shell runs.
        auto opened = runShell("bash", *terminalLine, home.path().string(), env);
        ASSERT_TRUE(opened && !opened->signaled && opened->code == 0) << *terminalLine;
        // The second shell starts in the home folder, so this can match only if the line itself
        // changes to the project folder.
        EXPECT_EQ(readFile(root / "agent.pwd"), project);
        EXPECT_EQ(recordedArgs(root / "agent.args"), tool.agentArgs);
      }
    }
  }
  // Had either shell expanded the name with the touch commands, the file would lie in the folder
  // that shell was in: somewhere below root, or in the home folder checked after the loop.
  for (const auto& found : std::filesystem::recursive_directory_iterator(root.path())) {
    EXPECT_NE(found.path().filename(), "pwned") << found.path();
  }
  EXPECT_FALSE(std::filesystem::exists(home.path() / "pwned"));
}

// The link is built from an environment variable inside double quotes. If the quoting were lost,
// the shell could split the link or cut it short, and the recorded list would differ.
TEST(ToolTasksTest, TheCoworkLaunchHandsOpenTheLinkAsOneArgument) {
  TempDir root;
  const TempDir stubs;
  // Takes the place of the system's open, so no link is really opened and its arguments can be
  // read back.
  writeScript(
      stubs, "open",
      "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > " + root / "open.args" + "\n");
  const std::string command =
      resolved(fileStep(preview("claude-cowork"), "open-claude-cowork").Run, "darwin");
  // The value holds $x and &, which a shell would act on in command text. The result of an
  // expansion in double quotes is neither expanded again nor split, so both must arrive unchanged.
  auto ran = runShell("sh", command, root.path().string(),
                      {"PATH=" + stubs.path().string() + ":/usr/bin:/bin",
                       "MORVEK_PROJECT_DIR_ENCODED=%2FUsers%2Fdev%2Fmy%20app$x&y"});
  ASSERT_TRUE(ran && ran->code == 0);
  // A single element is expected, so an extra argument fails as surely as an altered link.
  EXPECT_THAT(recordedArgs(root / "open.args"),
              ElementsAre("claude://cowork/new?folder=%2FUsers%2Fdev%2Fmy%20app$x&y"));
}

}  // namespace
}  // namespace morvek::app
