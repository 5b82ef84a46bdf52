/*
 * Feeds small YAML texts to diagnoseTaskFile and checks the error, its position and the
 * unknown-key notices. A table of invalid texts covers the errors; the other tests look at notices
 * in a valid file, in an aliased step and in an invalid file. The table and the valid file also go
 * through YAMLParser::Parse, so that a difference between the two ways of parsing shows. Lines and
 * columns count from 1.
 */
#include "parser/task_file_diagnostics.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "parser/yaml_parser.hpp"

namespace morvek::tasks {
namespace {

// Has no version, so used alone it is the missing-version case. Other cases put their sections
// before it, which keeps their line numbers independent of it; that text must end with a newline.
constexpr std::string_view kOneStep = "steps:\n  - {id: s, name: S, type: write_env}\n";

// Makes positions comparable as text, so that a failed check shows values such as `4:15` or `no
// position`.
std::string describe(const std::optional<SourcePosition>& position) {
  if (!position) return "no position";
  return std::to_string(position->line) + ":" + std::to_string(position->column);
}

// Each rule's error points at the key, item or value it is about; when that is missing,
// at the entry around it. The message stays the parser's own.
TEST(TaskFileDiagnosticsTest, ErrorsPointAtWhatTheyAreAbout) {
  struct Case {
    std::string what;
    std::string input;
    // Empty when no entry can stand for the error: a missing top-level key has nothing around it.
    std::optional<SourcePosition> position;
  };
  // In `  - {name: B, id: s, type: write_env}` the brace is at column 5, `name` at 6 and `id` at
  // 15, hence 4:15 for the duplicate id. With a quoted name of three é instead, `id` starts at 19,
  // where counting bytes would give 22. Some texts break several rules, and the order of the
  // checks then decides: `steps: []` with version 2 is refused for its version.
  const Case cases[] = {
      {"unsupported version", "steps: []\nversion: 2\n", SourcePosition{2, 1}},
      {"missing version", std::string(kOneStep), std::nullopt},
      {"empty input", "", std::nullopt},
      {"no steps", "version: 1\nsteps: []\n", SourcePosition{2, 1}},
      {"invalid env name", "version: 1\nenv:\n  OK: {}\n  1PORT: {}\n" + std::string(kOneStep),
       SourcePosition{4, 3}},
      {"invalid port name",
       "version: 1\nports:\n  MY-PORT: {preferred: 3000}\n" + std::string(kOneStep),
       SourcePosition{3, 3}},
      {"port preferred out of range",
       "version: 1\nports:\n  WEB:\n    description: x\n    preferred: 80\n" +
           std::string(kOneStep),
       SourcePosition{5, 5}},
      {"port preferred missing: the port",
       "version: 1\nports:\n  WEB: {description: x}\n" + std::string(kOneStep),
       SourcePosition{3, 3}},
      {"port and env collide: the port",
       "version: 1\nenv:\n  PORT: {}\nports:\n  PORT: {preferred: 3000}\n" + std::string(kOneStep),
       SourcePosition{5, 3}},
      {"missing id: the step",
       "version: 1\nsteps:\n  - id: a\n    name: A\n    type: write_env\n"
       "  - name: B\n    type: write_env\n",
       SourcePosition{6, 5}},
      {"missing name: the flow step", "version: 1\nsteps:\n  - {id: s, type: command}\n",
       SourcePosition{3, 5}},
      {"empty type: the key", "version: 1\nsteps:\n  - id: s\n    name: S\n    type: \"\"\n",
       SourcePosition{5, 5}},
      {"invalid platform: the item",
       "version: 1\nsteps:\n  - id: s\n    name: S\n    type: command\n    run: x\n"
       "    platforms: [darwin, macos]\n",
       SourcePosition{7, 25}},
      {"run map key",
       "version: 1\nsteps:\n  - id: s\n    name: S\n    type: command\n"
       "    run:\n      linux: make\n      macos: make\n",
       SourcePosition{8, 7}},
      {"invalid mode",
       "version: 1\nsteps:\n  - id: s\n    name: S\n    type: command\n"
       "    run: x\n    mode: daemon\n",
       SourcePosition{7, 5}},
      {"mode on write_env",
       "version: 1\nsteps:\n  - id: s\n    mode: background\n"
       "    name: S\n    type: write_env\n",
       SourcePosition{4, 5}},
      {"missing run: the step", "version: 1\nsteps:\n  - id: s\n    name: S\n    type: command\n",
       SourcePosition{3, 5}},
      {"empty run map: the key",
       "version: 1\nsteps:\n  - id: s\n    name: S\n    type: command\n    run: {}\n",
       SourcePosition{6, 5}},
      {"missing tool: the step", "version: 1\nsteps:\n  - {id: s, name: S, type: tool_check}\n",
       SourcePosition{3, 5}},
      {"tool without tools: the tool",
       "version: 1\nsteps:\n  - id: s\n    name: S\n    type: tool_check\n    tool: node\n",
       SourcePosition{6, 5}},
      {"undefined tool: the tool",
       "version: 1\ntools: {}\nsteps:\n  - id: s\n    name: S\n    type: tool_check\n"
       "    tool: node\n",
       SourcePosition{7, 5}},
      {"invalid type", "version: 1\nsteps:\n  - id: s\n    name: S\n    type: shell\n",
       SourcePosition{5, 5}},
      {"duplicate id: the second id",
       "version: 1\nsteps:\n  - {id: s, name: A, type: write_env}\n"
       "  - {name: B, id: s, type: write_env}\n",
       SourcePosition{4, 15}},
      {"unknown dependency: the item",
       "version: 1\nsteps:\n  - id: s\n    name: S\n    type: write_env\n"
       "    depends_on:\n      - s\n      - x\n",
       SourcePosition{8, 9}},
      // Columns count characters, not bytes.
      {"after non-ASCII text",
       "version: 1\nsteps:\n  - {id: s, name: A, type: write_env}\n"
       "  - {name: \"\u00e9\u00e9\u00e9\", id: s, type: write_env}\n",
       SourcePosition{4, 19}},
      // An empty item has no position of its own: the sequence's key stands for it.
      {"empty step", "version: 1\nsteps:\n  -\n", SourcePosition{2, 1}},
      // Decoding errors point at the value of the wrong kind.
      {"run as a sequence",
       "version: 1\nsteps:\n  - id: s\n    name: S\n    type: command\n    run: [make]\n",
       SourcePosition{6, 10}},
      {"id as a mapping", "version: 1\nsteps:\n  - id: {a: b}\n", SourcePosition{3, 9}},
      // A syntax error names its line itself.
      {"syntax error", "version: 1\nsteps: [\n", std::nullopt},
  };
  for (const Case& c : cases) {
    const TaskFileDiagnosis diagnosis = diagnoseTaskFile(c.input);
    const auto parsed = YAMLParser{}.Parse(c.input);
    // Both results must hold an error before error() is read, so these two checks stop the test on
    // failure.
    ASSERT_FALSE(parsed) << c.what;
    ASSERT_FALSE(diagnosis.file) << c.what;
    EXPECT_EQ(diagnosis.file.error().message(), parsed.error().message()) << c.what;
    EXPECT_EQ(describe(diagnosis.errorPosition), describe(c.position))
        << c.what << ": " << diagnosis.file.error().message();
  }
}

TEST(TaskFileDiagnosticsTest, ReportsUnknownKeysAtEveryLevelWithTheirPlace) {
  // Misspelt keys stand at top level, in an entry of env, ports and tools, in a step and in a map
  // inside a step. The names under a step's `env` are free, so ANY_NAME must raise no notice.
  const std::string input =
      "version: 1\n"
      "verison: 2\n"
      "env:\n"
      "  API_KEY: {required: true, requried: false}\n"
      "ports:\n"
      "  WEB: {preferred: 3000, prefered: 3001}\n"
      "tools:\n"
      "  node:\n"
      "    check: node -v\n"
      "    instal: {darwin: brew install node}\n"
      "    install: {macos: brew install node}\n"  // platform names here are not checked
      "steps:\n"
      "  - id: a\n"
      "    name: A\n"
      "    type: command\n"
      "    run: make\n"
      "    env: {ANY_NAME: x}\n"
      "    retry: {max_attempt: 3}\n"
      "    colour: red\n"
      "  - depends_onn: [a]\n"
      "    id: b\n"
      "    name: B\n"
      "    type: write_env\n";
  const TaskFileDiagnosis diagnosis = diagnoseTaskFile(input);
  ASSERT_TRUE(diagnosis.file) << diagnosis.file.error().message();
  // Noting positions and unknown keys must not change what is decoded.
  EXPECT_EQ(*diagnosis.file, *YAMLParser{}.Parse(input));
  std::vector<std::string> notices;
  for (const UnknownKeyNotice& notice : diagnosis.unknownKeys) {
    notices.push_back(describe(notice.position) + " " + notice.message);
  }
  // Step "b" is named although its unknown key stands before its id, because notices are worded
  // once the whole file is decoded. `requried` is at 4:29: the brace is at column 12, `required`
  // starts at 13 and the misspelt key at 29. `colour` gets no suggestion, as no known key is close
  // enough.
  const std::vector<std::string> expected = {
      R"(2:1 unknown key "verison" at top level; did you mean "version"?)",
      R"(4:29 unknown key "requried" in env variable "API_KEY"; did you mean "required"?)",
      R"(6:26 unknown key "prefered" in port "WEB"; did you mean "preferred"?)",
      R"(10:5 unknown key "instal" in tool "node"; did you mean "install"?)",
      R"(18:13 unknown key "max_attempt" in "retry" of step "a"; did you mean "max_attempts"?)",
      R"(19:5 unknown key "colour" in step "a")",
      R"(20:5 unknown key "depends_onn" in step "b"; did you mean "depends_on"?)",
  };
  // Comparing the whole lists also catches an extra notice or a wrong order.
  EXPECT_EQ(notices, expected);
}

// A step that an alias repeats is decoded twice; its unknown key is told once.
TEST(TaskFileDiagnosticsTest, ToldOnceForAnAliasedMapping) {
  // The alias makes two steps with the id "s", so validation refuses this file too; the notices
  // are kept all the same.
  const TaskFileDiagnosis diagnosis = diagnoseTaskFile(
      "version: 1\nsteps:\n  - &s {id: s, name: S, type: write_env, x: 1}\n  - *s\n");
  ASSERT_EQ(diagnosis.unknownKeys.size(), 1u);
  EXPECT_EQ(diagnosis.unknownKeys[0].message, R"(unknown key "x" in step "s")");
}

// The author hears of a misspelt key also when the file is invalid because of it.
TEST(TaskFileDiagnosticsTest, ReportsUnknownKeysOfAnInvalidFile) {
  // Keys are matched by case, so `ID` is unknown and the step has no id. The error falls back to
  // the step, whose brace is at 3:5, and the notice has to name the step by its index.
  const TaskFileDiagnosis diagnosis =
      diagnoseTaskFile("version: 1\nsteps:\n  - {ID: s, name: S, type: write_env}\n");
  ASSERT_FALSE(diagnosis.file);
  EXPECT_TRUE(diagnosis.file.error().is(ErrMissingID));
  EXPECT_EQ(describe(diagnosis.errorPosition), "3:5");
  ASSERT_EQ(diagnosis.unknownKeys.size(), 1u);
  EXPECT_EQ(diagnosis.unknownKeys[0].message,
            R"(unknown key "ID" in step index 0; did you mean "id"?)");
}

}  // namespace
}  // namespace morvek::tasks
