/*
 * Pins down what the parser accepts, what it refuses and the exact words of its errors. Each test
 * feeds small YAML texts through parse() or errorOf(), or a stream through YAMLParser directly,
 * and checks either the decoded StepFile or the error. Errors come in two families that the tests
 * keep apart: broken rules carry their own sentinel and must not match ErrParse, while text that
 * cannot be read or decoded must match it. One test also walks the sample files of the source
 * tree, so it depends on those folders being there.
 */
#include "parser/yaml_parser.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "model/base_names.hpp"
#include "testing/files.hpp"
#include "testing/paths.hpp"

namespace morvek::tasks {
namespace {

Result<StepFile> parse(std::string_view text) {
  return YAMLParser{}.Parse(text);
}

// Gives a fixed text on success, so a comparison with an expected message fails readably instead
// of asking a result that holds a value for its error.
std::string errorOf(std::string_view text) {
  auto result = parse(text);
  return result ? std::string("<no error>") : result.error().message();
}

// A steps section of one step "s" with `extra` appended to it.
std::string stepsSection(std::string_view extra) {
  // Keys in `extra` need four spaces of indentation to join the step "s"; an entry at two spaces
  // with a dash starts a second step.
  return "steps:\n  - id: s\n    name: S\n" + std::string(extra);
}

// A version 1 file of the step "s" with `extra` appended to it.
std::string withStep(std::string_view extra) {
  return "version: \"1\"\n" + stepsSection(extra);
}

// The inputs here are well-formed YAML with the right kinds of values, so that decoding succeeds
// and the validation rules are what refuses them.
TEST(YAMLParserTest, ValidationMessagesAreExact) {
  struct Case {
    std::string input;
    std::string expected;
    // Matched with is() rather than by equality, because most of these errors add the name of the
    // step, port or variable to the sentinel's text.
    const Error* sentinel;
  };
  // Some inputs differ only slightly but have their own wording. `tools: {}` is a map that lacks
  // the tool, while `tools: ~` counts as no tools being defined. A port without `preferred` is
  // reported as 0 and fails the same range rule as 80. The step index counts from 0, so the third
  // step is index 2.
  const Case cases[] = {
      {"", R"(steprunner: unsupported or missing version: got "")", &ErrUnsupportedVersion},
      {"version: 2\nsteps: []\n", R"(steprunner: unsupported or missing version: got "2")",
       &ErrUnsupportedVersion},
      {"version: \"1\"\nsteps: []\n", "steprunner: task file contains no steps", &ErrNoSteps},
      {"version: 1\nports:\n  WEB: {preferred: 80}\n" + stepsSection("    type: write_env\n"),
       R"(steprunner: port preferred value must be between 1024 and 65535: port "WEB" has preferred 80)",
       &ErrInvalidPortPreferred},
      {"version: 1\nenv:\n  PORT: {}\nports:\n  PORT: {preferred: 3000}\n"
       "steps:\n  - {id: s, name: S, type: write_env}\n",
       R"(steprunner: port name collides with an env var name: "PORT" is declared in both ports and env)",
       &ErrPortEnvCollision},
      {"version: 1\nsteps:\n  - {id: a, name: A, type: write_env}\n"
       "  - {id: b, name: B, type: write_env}\n  - {name: C, type: write_env}\n",
       "steprunner: step is missing required 'id' field (step index 2)", &ErrMissingID},
      {withStep("    type: write_env\n    mode: background\n"),
       R"(steprunner: 'mode' field is only valid on command steps (step "s" has type "write_env"))",
       &ErrModeNotCommand},
      {withStep("    type: command\n    run:\n      macos: make\n"),
       R"(steprunner: invalid platform name (must be darwin, linux, or windows): run map key "macos" in step "s")",
       &ErrInvalidPlatform},
      {withStep("    type: shell\n"),
       R"(steprunner: invalid step type (must be 'command', 'tool_check', or 'write_env'): got "shell" (step "s"))",
       &ErrInvalidStepType},
      // Type names are exact; a type that names none is quoted as written wherever a rule
      // mentions it, and rules before the type rule still come first.
      {withStep("    type: Command\n    run: x\n"),
       R"(steprunner: invalid step type (must be 'command', 'tool_check', or 'write_env'): got "Command" (step "s"))",
       &ErrInvalidStepType},
      {withStep("    type: shell\n    mode: background\n"),
       R"(steprunner: 'mode' field is only valid on command steps (step "s" has type "shell"))",
       &ErrModeNotCommand},
      {withStep("    type: shell\n    platforms: [macos]\n"),
       R"(steprunner: invalid platform name (must be darwin, linux, or windows): "macos" in step "s")",
       &ErrInvalidPlatform},
      {withStep("    type: \"\"\n"),
       R"(steprunner: step is missing required 'type' field (step "s"))", &ErrMissingType},
      {withStep("    type: write_env\n  - {id: s, name: T, type: write_env}\n"),
       R"(steprunner: duplicate step id: "s")", &ErrDuplicateID},
      {withStep("    type: write_env\n    depends_on: [x]\n"),
       R"(steprunner: depends_on references unknown step id: step "s" depends on "x")",
       &ErrUndefinedDependency},
      // The remaining sentinels and their context forms.
      {"version: 1\nenv:\n  1PORT: {}\n" + stepsSection("    type: write_env\n"),
       R"(steprunner: invalid environment variable name: "1PORT")", &ErrInvalidEnvVarName},
      {"version: 1\nports:\n  MY-PORT: {preferred: 3000}\n" + stepsSection("    type: write_env\n"),
       R"(steprunner: invalid port name: "MY-PORT")", &ErrInvalidPortName},
      {"version: 1\nports:\n  WEB: {description: x}\n" + stepsSection("    type: write_env\n"),
       R"(steprunner: port preferred value must be between 1024 and 65535: port "WEB" has preferred 0)",
       &ErrInvalidPortPreferred},
      {"version: 1\nsteps:\n  - {id: s, type: command}\n",
       R"(steprunner: step is missing required 'name' field (step "s"))", &ErrMissingName},
      {withStep(""), R"(steprunner: step is missing required 'type' field (step "s"))",
       &ErrMissingType},
      {withStep("    type: command\n    platforms: [darwin, macos]\n    run: x\n"),
       R"(steprunner: invalid platform name (must be darwin, linux, or windows): "macos" in step "s")",
       &ErrInvalidPlatform},
      {withStep("    type: command\n    mode: daemon\n    run: x\n"),
       R"(steprunner: invalid step mode (must be 'foreground', 'background', or 'terminal'): got "daemon" (step "s"))",
       &ErrInvalidMode},
      {withStep("    type: command\n"),
       R"(steprunner: command step is missing required 'run' field (step "s"))", &ErrMissingRun},
      {withStep("    type: command\n    run: {}\n"),
       R"(steprunner: command step is missing required 'run' field (step "s"))", &ErrMissingRun},
      {withStep("    type: tool_check\n"),
       R"(steprunner: tool_check step is missing required 'tool' field (step "s"))",
       &ErrMissingTool},
      {withStep("    type: tool_check\n    tool: node\n"),
       R"(steprunner: tool referenced by step is not defined in tools map: step "s" references tool "node" but no tools are defined)",
       &ErrUndefinedTool},
      {"version: 1\ntools: {}\n" + stepsSection("    type: tool_check\n    tool: node\n"),
       R"(steprunner: tool referenced by step is not defined in tools map: step "s" references undefined tool "node")",
       &ErrUndefinedTool},
      {"version: 1\ntools: ~\n" + stepsSection("    type: tool_check\n    tool: node\n"),
       R"(steprunner: tool referenced by step is not defined in tools map: step "s" references tool "node" but no tools are defined)",
       &ErrUndefinedTool},
      // Quoting follows the %q rules for odd ids.
      {"version: 1\nsteps:\n  - {id: \"a\\\"b\\tc\", type: command}\n",
       R"(steprunner: step is missing required 'name' field (step "a\"b\tc"))", &ErrMissingName},
  };
  for (const Case& c : cases) {
    auto result = parse(c.input);
    // ASSERT leaves the test here, since the lines below read an error that would not exist.
    ASSERT_FALSE(result.has_value()) << c.input;
    EXPECT_EQ(result.error().message(), c.expected) << c.input;
    EXPECT_TRUE(is(result.error(), *c.sentinel)) << c.expected;
    // A broken rule must not look like a parse failure, so validation errors have to come back
    // without the ErrParse wrapping.
    EXPECT_FALSE(is(result.error(), ErrParse)) << c.expected;
  }
  // Rule order: the first failing rule wins.
  EXPECT_EQ(errorOf("version: 3\nsteps: []\n"),
            R"(steprunner: unsupported or missing version: got "3")");
  // The first step also depends on an unknown "x", yet the duplicate id in the second step is what
  // gets reported: ids are checked across the steps before dependencies are.
  EXPECT_EQ(errorOf("version: 1\nsteps:\n  - {id: s, name: S, type: write_env, depends_on: [x]}\n"
                    "  - {id: s, name: S, type: write_env}\n"),
            R"(steprunner: duplicate step id: "s")");
  // A file without steps is the sentinel itself.
  EXPECT_TRUE(parse("version: 1\n").error() == ErrNoSteps);
  // A view of no buffer at all is an empty file too.
  EXPECT_EQ(errorOf(std::string_view()), R"(steprunner: unsupported or missing version: got "")");
}

// The accepting side of the rules. Both ends of the port range, 1024 and 65535, are valid, and a
// variable name may start with an underscore. A step may depend on one listed after it, and
// `tools` may follow the steps that use it, so the order of declarations must not matter.
TEST(YAMLParserTest, AcceptsEdgesOfTheRules) {
  const std::string_view accepted[] = {
      "version: 1\nenv: {_x: {}, A1: {}}\nports:\n  LOW: {preferred: 1024}\n  HIGH: {preferred: "
      "65535}\n"
      "steps: [{id: s, name: S, type: write_env}]\n",
      "version: 1\nsteps: [{id: s, name: S, type: command, mode: foreground, run: x}]\n",
      "version: 1\nsteps:\n  - {id: a, name: A, type: write_env, depends_on: [b]}\n"
      "  - {id: b, name: B, type: write_env}\n",
      // Cycles pass validation; planning reports them.
      "version: 1\nsteps: [{id: a, name: A, type: write_env, depends_on: [a]}]\n",
      // Unused fields of other step types are not checked.
      "version: 1\nsteps: [{id: a, name: A, type: tool_check, tool: t, retry: {max_attempts: 2}, "
      "env_file: x}]\ntools: {t: {}}\n",
      // A tab before a block scalar's header, in a file without explicit keys.
      "version: 1\nsteps:\n  - id: s\n    name: S\n    type: command\n    run:\t|\n      make\n",
  };
  // EXPECT keeps the loop going after a failure, so one run shows each text that is wrongly
  // refused.
  for (std::string_view text : accepted) {
    auto result = parse(text);
    EXPECT_TRUE(result.has_value()) << text << "\n" << (result ? "" : result.error().message());
  }
}

TEST(YAMLParserTest, DecodesEveryField) {
  // The keys `unknown_top` and `extra` belong to no field and must be ignored rather than refused.
  // The other values mix bare numbers, booleans, nulls, block text and flow collections, so that
  // each way of writing a value meets a field that has to convert it.
  const char* text = R"(version: "1"
unknown_top: {anything: [1, 2]}
env:
  API_KEY:
    description: The key
    default: 42
    required: true
    secret: true
    extra: ignored
  EMPTY: ~
ports:
  WEB: {preferred: 3000, description: Web, range: 0x10}
tools:
  node:
    check: {darwin: node -v}
    install: {darwin: brew install node, linux: apt-get install nodejs}
    install_fallback: {}
    bin_path: ~/.node/bin
    privileged: yes
steps:
  - id: setup
    name: Setup
    type: tool_check
    tool: node
  - id: build
    name: Build
    type: command
    run: |
      make
      make install
    mode: background
    platforms: [darwin, linux]
    env: {COUNT: 3, FLAG: true, NOTHING: null}
    working_dir: sub dir
    depends_on: [setup]
    continue_on_error: true
    retry: {max_attempts: 3, delay: 250ms, on_output: ETIMEDOUT}
  - {id: env, name: Env, type: write_env, env_file: .env.local, retry: ~}
)";
  auto result = parse(text);
  ASSERT_TRUE(result.has_value()) << result.error().message();
  const StepFile& file = *result;
  EXPECT_EQ(file.Version, "1");
  ASSERT_TRUE(file.Env.has_value());
  // The bare 42 lands in a text field and stays "42", while `required` and `secret` become real
  // booleans.
  EXPECT_EQ(file.Env->at("API_KEY"), (EnvVarDef{"The key", "42", true, true}));
  // A null body still declares the variable: the entry exists and holds the default values.
  EXPECT_EQ(file.Env->at("EMPTY"), EnvVarDef{});
  // An integer field does convert its text: 0x10 is 1 * 16 + 0 = 16.
  EXPECT_EQ(file.Ports->at("WEB"), (PortDef{3000, "Web", 16}));
  const ToolDef& node = file.Tools->at("node");
  EXPECT_EQ(node.Check.Resolve("darwin").text, "node -v");
  EXPECT_EQ(node.Install->at("linux"), "apt-get install nodejs");
  // An empty map differs from an absent one: the optional is set and the map inside it has no
  // entries.
  ASSERT_TRUE(node.InstallFallback.has_value());
  EXPECT_TRUE(node.InstallFallback->empty());
  // Only a lone `~` is null. At the start of a path it is ordinary text, and the parser does not
  // expand it to a home directory.
  EXPECT_EQ(node.BinPath, "~/.node/bin");
  // The bare word `yes` is accepted as true here, although a quoted "true" is refused for
  // `continue_on_error` in a later test.
  EXPECT_TRUE(node.Privileged);

  // Must stop the test on a mismatch, because the steps are indexed below without a bounds check.
  ASSERT_EQ(file.Steps.size(), 3u);
  const Step& build = file.Steps[1];
  // The literal block keeps its inner line break and exactly one at the end, without the
  // indentation. A `run` given as one text, not as a platform map, is found in Common.
  EXPECT_EQ(build.Run.Common, "make\nmake install\n");
  EXPECT_EQ(build.Mode, "background");
  EXPECT_EQ(build.Platforms, (std::vector<std::string>{"darwin", "linux"}));
  // Values keep the text they were written with, and a null becomes an empty string instead of
  // dropping the key.
  EXPECT_EQ(build.Env, (std::map<std::string, std::string>{
                           {"COUNT", "3"}, {"FLAG", "true"}, {"NOTHING", ""}}));
  EXPECT_EQ(build.WorkingDir, "sub dir");
  EXPECT_EQ(build.DependsOn, std::vector<std::string>{"setup"});
  EXPECT_TRUE(build.ContinueOnError);
  EXPECT_EQ(build.Retry, (RetryPolicy{3, "250ms", "ETIMEDOUT"}));
  EXPECT_EQ(file.Steps[2].EnvFile, ".env.local");
  // `retry: ~` on this step must give the same result as leaving the key out, as the step with
  // index 0 does.
  EXPECT_FALSE(file.Steps[2].Retry.has_value());
  EXPECT_FALSE(file.Steps[0].Retry.has_value());
}

TEST(YAMLParserTest, ScalarsKeepTheirTextAndOnlyTheFirstDocumentCounts) {
  // Read as numbers, 1.50 would shrink to 1.5 and 0x1F would become 31. Text fields must keep the
  // characters as written, whatever type YAML would give a bare scalar.
  auto bare = parse("version: 1\nsteps: [{id: 1.50, name: 0x1F, type: write_env}]\n");
  auto quoted = parse("version: '1'\nsteps: [{id: '1.50', name: '0x1F', type: write_env}]\n");
  ASSERT_TRUE(bare.has_value() && quoted.has_value());
  // Compares the whole files, so the version must also come out the same from 1 and from '1'.
  EXPECT_EQ(*bare, *quoted);
  EXPECT_EQ(bare->Steps[0].ID, "1.50");
  // Quoted scalars come out with their escapes undone and their lines folded.
  auto escaped = parse(
      "version: 1\nsteps: [{id: 'it''s ''ok''', name: \"a\\tb\\u00e9\n  c\", type: write_env}]\n");
  ASSERT_TRUE(escaped.has_value()) << escaped.error().message();
  // Inside single quotes a doubled quote stands for one quote, and nothing else is an escape.
  EXPECT_EQ(escaped->Steps[0].ID, "it's 'ok'");
  EXPECT_EQ(escaped->Steps[0].Name, "a\tb\u00e9 c");

  // Later documents are not read, even a malformed one.
  for (std::string_view later : {"---\nversion: 2\n", "...\n--- [unclosed\n", "---\n*nowhere\n"}) {
    // Each tail would fail as a first document: an unsupported version, an unclosed sequence, and
    // an alias without an anchor. Success therefore shows that reading stopped at the end of the
    // first document.
    auto first =
        parse("version: 1\nsteps: [{id: s, name: S, type: write_env}]\n" + std::string(later));
    ASSERT_TRUE(first.has_value()) << later << ": " << first.error().message();
    EXPECT_EQ(first->Steps.size(), 1u);
  }
  // Anchors and aliases are resolved.
  auto aliased = parse(
      "version: 1\nx: &cmd make all\nsteps: [{id: s, name: S, type: command, "
      "run: *cmd}]\n");
  // The anchor sits under the unknown key `x`, so a key that decoding ignores can still define
  // text for an alias further down.
  ASSERT_TRUE(aliased.has_value());
  EXPECT_EQ(aliased->Steps[0].Run.Common, "make all");
}

// Covers failures before validation: broken syntax, refused bytes, and values of the wrong kind.
// Whatever the cause, the error has to wrap ErrParse and start with its text.
TEST(YAMLParserTest, RefusesMalformedYamlAndWrongKindsAsParseErrors) {
  using namespace std::string_literals;
  struct Case {
    std::string input;
    std::string expected;  // the full message, or a part of it when `exact` is false
    // Set where the whole message is fixed. The other cases name only the part that matters, which
    // for several syntax errors is no more than the "yaml: line " start.
    bool exact;
  };
  // The NUL case needs its `s` suffix. Without it the string would end at the NUL byte, leaving a
  // well-formed file with no steps, which fails validation with ErrNoSteps instead of ErrParse.
  // The two alias cases expect the same message whether the anchor comes too late or does not
  // exist.
  const Case cases[] = {
      {withStep("    type: command\n    run: [make]\n"),
       "steprunner: failed to parse task file: run must be a string or a platform map, got YAML "
       "kind 2",
       true},
      {"version: 1\ntools: {t: {check: [x]}}\n" + stepsSection("    type: write_env\n"),
       "steprunner: failed to parse task file: run must be a string or a platform map, got YAML "
       "kind 2",
       true},
      {"version: 1\nsteps:\n  - id: s\n   name: bad indent\n", "yaml: line ", false},
      {"version: 1\nsteps: [unclosed\n", "yaml: line ", false},
      {"version: \"1\nsteps: []\n", "yaml: line ", false},
      {"version: 1\nversion: 1\n", "yaml: line 2: duplicate key", false},
      // Text that cannot follow the first document's root node.
      {"version: 1\nsteps: [{id: s, name: S, type: write_env}]\n- stray\n",
       "yaml: line 3: ", false},
      {"version: 1\nsteps: [{id: s, name: S, type: command, run: *cmd}]\nx: &cmd make\n",
       R"(yaml: line 2: no anchor "cmd" before its alias)", false},
      {"version: 1\nsteps: [{id: s, name: S, type: command, run: *cmd}]\n",
       R"(yaml: line 2: no anchor "cmd" before its alias)", false},
      {"- just\n- a list\n", "yaml: line 1: the task file must be a mapping, found a sequence",
       false},
      {"just text\n", "the task file must be a mapping, found the text \"just text\"", false},
      {withStep("    type: write_env\n    working_dir: [x]\n"),
       "yaml: line 6: \"working_dir\" must be text", false},
      {withStep("    type: write_env\n    continue_on_error: \"true\"\n"),
       "\"continue_on_error\" must be true or false, found the text \"true\"", false},
      {withStep("    type: write_env\n    retry: {max_attempts: three}\n"),
       "\"max_attempts\" must be an integer", false},
      {"version: 1\nports: {WEB: {preferred: 99999999999}}\n", "\"preferred\" must be an integer",
       false},
      {withStep("    type: write_env\n    platforms: darwin\n"),
       "\"platforms\" must be a sequence of text", false},
      {"version: 1\nsteps: {id: s}\n", "\"steps\" must be a sequence", false},
      {"version: 1\nenv: [A]\n", "\"env\" must be a mapping", false},
      {"version: 1\nenv: {A: text}\n", "env variable \"A\" must be a mapping", false},
      // Bytes that are not YAML's characters.
      {"version: 1\nsteps: []\n\0steps: [{id: s}]\n"s,
       "yaml: line 3: character U+0000 is not allowed", false},
      {"# caf\xE9\nversion: 1\n", "yaml: line 1: invalid UTF-8", false},
      {"%\x98YAML 1.2\n--- text\n", "yaml: line 1: invalid UTF-8", false},
      {"version: 1\x7F\n", "yaml: line 1: character U+007F is not allowed", false},
      // The explicit key shape that the YAML library mishandles.
      {"version: 1\n? s:\t:\n", "yaml: line 2: a tab between ':' and an indicator", false},
      {"version: 1\nx:\n  - ? [s]: \t- \n", "yaml: line 3: a tab between ':' and an indicator",
       false},
      // Collections report the line they start on.
      {"version: 1\nenv:\n  A:\n\n    - x\n",
       "yaml: line 5: env variable \"A\" must be a mapping, found a sequence", false},
      {"version: 1\nsteps:\n  - id: s\n    platforms:\n      darwin: x\n",
       "yaml: line 5: \"platforms\" must be a sequence of text, found a mapping", false},
      {"version: 1\n? [complex]\n: key\n", "a mapping key must be text", false},
  };
  for (const Case& c : cases) {
    auto result = parse(c.input);
    ASSERT_FALSE(result.has_value()) << c.input;
    const std::string& message = result.error().message();
    EXPECT_TRUE(is(result.error(), ErrParse)) << message;
    // Checked for each case on its own, because the partial expectations leave this prefix out and
    // would pass without it.
    EXPECT_TRUE(message.starts_with("steprunner: failed to parse task file: ")) << message;
    if (c.exact) {
      EXPECT_EQ(message, c.expected);
    } else {
      EXPECT_NE(message.find(c.expected), std::string::npos) << message;
    }
  }
}

// A library that prints its own diagnostics would litter the output of the calling program, so
// both a refused file and one that merely earns a warning are parsed while standard error is
// captured.
TEST(YAMLParserTest, ReaderDiagnosticsGoIntoTheErrorNotToStandardError) {
  ::testing::internal::CaptureStderr();
  auto malformed = parse("version: \"1\nsteps: []\n");
  // An unknown directive is only a warning: the file is read.
  auto warned = parse("%FOO bar\n---\nversion: 1\nsteps: [{id: s, name: S, type: write_env}]\n");
  // Also ends the capture. It has to come before the ASSERT below, which could otherwise leave the
  // test with standard error still redirected.
  const std::string printed = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(printed, "");
  ASSERT_FALSE(malformed.has_value());
  EXPECT_EQ(malformed.error().message(),
            "steprunner: failed to parse task file: yaml: line 1: wrongly indented double-quoted "
            "scalar");
  EXPECT_TRUE(warned.has_value()) << warned.error().message();
}

// The mark must affect neither the decoded values nor the messages, including the line numbers
// inside them.
TEST(YAMLParserTest, AByteOrderMarkChangesNothing) {
  // U+FEFF encoded as UTF-8, three bytes that come before the first line.
  const std::string mark = "\xEF\xBB\xBF";
  // A block scalar header right after the mark: the mark takes no column.
  auto block = parse(mark + withStep("    type: command\n    run: |\n      make\n"));
  // The joined text was a temporary and is gone by now, so the StepFile has to own its strings for
  // the next line to be valid.
  ASSERT_TRUE(block.has_value()) << block.error().message();
  EXPECT_EQ(block->Steps[0].Run.Common, "make\n");
  // A file that holds nothing but the mark counts as empty and fails on its missing version.
  EXPECT_EQ(errorOf(mark), errorOf(""));

  // Every task file the repository keeps, valid or not, gets the same answer with a mark.
  namespace fs = std::filesystem;
  const fs::path source = base::testing::sourceDir();
  // Counted so that the checks after the loop can tell whether enough files of both kinds were
  // compared.
  int files = 0;
  int valid = 0;
  for (const fs::path& folder : {source / "morvek-tasks" / "cli" / "testdata",
                                 source / "morvek-tasks" / "schema" / "testdata",
                                 source / "devtools" / "reference-platform" / "samples"}) {
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
      if (entry.path().extension() != ".yaml") continue;
      ++files;
      const std::string text = base::testing::readFile(entry.path());
      auto plain = parse(text);
      auto marked = parse(mark + text);
      // Stops the test when only one of the two parses succeeds, since the branches below take
      // both values or both errors.
      ASSERT_EQ(plain.has_value(), marked.has_value()) << entry.path();
      if (plain) {
        ++valid;
        EXPECT_EQ(*plain, *marked) << entry.path();
      } else {
        EXPECT_EQ(plain.error().message(), marked.error().message()) << entry.path();
      }
    }
  }
  // Lower bounds keep the comparison from passing on folders that have lost their files. They are
  // not exact counts, so adding a sample does not break the test.
  EXPECT_GT(files, 40);
  EXPECT_GT(valid, 5);
  // The refused files matter as much as the valid ones, because only they compare messages.
  EXPECT_GT(files - valid, 20);
}

TEST(YAMLParserTest, ReadsStreamsAndReportsReadFailures) {
  std::istringstream good("version: 1\nsteps: [{id: s, name: S, type: write_env}]\n");
  EXPECT_TRUE(YAMLParser{}.Parse(good).has_value());

  std::istringstream broken("version: 1\n");
  // The buffer is still readable: the iterators that Parse uses go straight to it and ignore the
  // stream's state. Only the explicit bad() test notices the failure. Without it this text would
  // be parsed and fail with ErrNoSteps, not ErrParse.
  broken.setstate(std::ios::badbit);
  auto result = YAMLParser{}.Parse(broken);
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(is(result.error(), ErrParse));
  // Stops at "read" because the end of the message comes from errno, which this test does not
  // control.
  EXPECT_TRUE(result.error().message().starts_with("steprunner: failed to parse task file: read"));
}

}  // namespace
}  // namespace morvek::tasks
