// Runs the public YAML test suite's inputs (copied into testdata/, where an `error` file
// marks a malformed input) through the YAML reader and the task file parser: nothing may
// crash or hang, and malformed documents must be refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "parser/yaml_document.hpp"
#include "parser/yaml_parser.hpp"
#include "parser/yaml_syntax_check.hpp"

namespace morvek::tasks {
namespace {

namespace fs = std::filesystem;

fs::path suiteDirectory() {
  return fs::path(MORVEK_SOURCE_DIR) / "morvek-tasks" / "parser" / "testdata" / "yaml-test-suite";
}

std::string readFile(const fs::path& path) {
  std::ifstream input(path, std::ios::binary);
  std::ostringstream content;
  content << input.rdbuf();
  return content.str();
}

// Malformed inputs that a reader of the first document accepts: their fault lies in a
// later document (an undefined tag handle, text after a "..." marker), or is one that
// libyaml lets through and no extra check here catches yet (the indentation of empty
// lines that lead a block scalar).
const std::set<std::string> kAcceptedMalformed = {"QLJ7", "3HFZ", "S98Z"};

// Well-formed inputs that libyaml misreads (a root block scalar whose lines start in
// column 0 comes out empty, and the lines become a second document): refusing them beats
// reading them wrongly.
const std::set<std::string> kRefusedMisread = {"DK3J", "FP8R"};

TEST(YamlTestSuiteTest, ParserNeverCrashesAndRefusesMalformedDocuments) {
  const fs::path suite = suiteDirectory();

  int inputs = 0;
  std::vector<std::string> acceptedMalformed;
  std::vector<std::string> refusedWellFormed;
  for (const auto& entry : fs::directory_iterator(suite)) {
    const fs::path input = entry.path() / "in.yaml";
    if (!fs::exists(input)) continue;
    ++inputs;
    const std::string text = readFile(input);
    const std::string name = entry.path().filename().string();

    // The whole parser answers every input with a file or an error.
    auto parsed = YAMLParser{}.Parse(text);
    if (!parsed) {
      EXPECT_FALSE(parsed.error().message().empty()) << name;
    }

    if (fs::exists(entry.path() / "error") && !kAcceptedMalformed.contains(name)) {
      if (YamlDocument::load(text).has_value()) acceptedMalformed.push_back(name);
      EXPECT_FALSE(parsed.has_value()) << name;
    } else if (!fs::exists(entry.path() / "error")) {
      // libyaml refuses some well-formed YAML of newer versions; the extra checks must
      // not add to that.
      auto checked = checkFirstDocumentSyntax(text);
      if (!checked && !kRefusedMisread.contains(name))
        refusedWellFormed.push_back(name + ": " + checked.error().message());
    }
  }
  EXPECT_GT(inputs, 300);
  EXPECT_TRUE(acceptedMalformed.empty()) << ::testing::PrintToString(acceptedMalformed);
  EXPECT_TRUE(refusedWellFormed.empty()) << ::testing::PrintToString(refusedWellFormed);
}

}  // namespace
}  // namespace morvek::tasks
