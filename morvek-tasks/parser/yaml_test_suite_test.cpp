// Runs the public YAML test suite's inputs (copied into testdata/, where an `error` file
// marks a malformed input) through the YAML reader and the task file parsers: nothing may
// crash or hang, malformed documents are refused and well-formed ones are read.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "model/base_names.hpp"
#include "parser/task_file_diagnostics.hpp"
#include "parser/yaml_document.hpp"
#include "parser/yaml_parser.hpp"
#include "testing/files.hpp"
#include "testing/paths.hpp"

namespace morvek::tasks {
namespace {

namespace fs = std::filesystem;

struct SuiteInput {
  std::string name;
  std::string text;
  bool malformed;
};

std::vector<SuiteInput> readSuite() {
  const fs::path suite =
      base::testing::sourceDir() / "morvek-tasks" / "parser" / "testdata" / "yaml-test-suite";
  std::vector<SuiteInput> inputs;
  for (const auto& entry : fs::directory_iterator(suite)) {
    const fs::path input = entry.path() / "in.yaml";
    if (!fs::exists(input)) continue;
    inputs.push_back({entry.path().filename().string(), base::testing::readFile(input),
                      fs::exists(entry.path() / "error")});
  }
  return inputs;
}

// Malformed inputs whose fault lies in a later document, which is never read: QLJ7 uses in
// its second document a tag handle that only the first one declares.
const std::set<std::string> kFaultInLaterDocument = {"QLJ7"};

TEST(YamlTestSuiteTest, RefusesMalformedFirstDocumentsAndReadsWellFormedOnes) {
  const std::vector<SuiteInput> inputs = readSuite();
  ASSERT_EQ(inputs.size(), 402u);

  int malformed = 0;
  std::vector<std::string> acceptedMalformed;
  std::vector<std::string> refusedWellFormed;
  for (const SuiteInput& input : inputs) {
    auto document = YamlDocument::load(input.text);
    // The whole parser answers every input with a file or an error that says something.
    auto parsed = YAMLParser{}.Parse(input.text);
    if (!parsed) {
      EXPECT_FALSE(parsed.error().message().empty()) << input.name;
    }
    // The authors' parse, which walks every node for its position, answers alike.
    const TaskFileDiagnosis diagnosis = diagnoseTaskFile(input.text);
    EXPECT_EQ(diagnosis.file.has_value(), parsed.has_value()) << input.name;
    if (!parsed && !diagnosis.file) {
      EXPECT_EQ(diagnosis.file.error().message(), parsed.error().message()) << input.name;
    }

    if (!input.malformed) {
      if (!document) refusedWellFormed.push_back(input.name + ": " + document.error().message());
      continue;
    }
    ++malformed;
    if (kFaultInLaterDocument.contains(input.name)) {
      EXPECT_TRUE(document.has_value()) << input.name << " is refused now: take it off the list";
      continue;
    }
    if (document || parsed) {
      acceptedMalformed.push_back(input.name);
    } else {
      EXPECT_TRUE(is(parsed.error(), ErrParse)) << input.name << ": " << parsed.error().message();
    }
  }
  EXPECT_EQ(malformed, 94);
  EXPECT_TRUE(acceptedMalformed.empty()) << ::testing::PrintToString(acceptedMalformed);
  EXPECT_TRUE(refusedWellFormed.empty()) << ::testing::PrintToString(refusedWellFormed);
}

TEST(YamlTestSuiteTest, AByteOrderMarkChangesNoAnswer) {
  for (const SuiteInput& input : readSuite()) {
    auto plain = YamlDocument::load(input.text);
    const std::string marked = "\xEF\xBB\xBF" + input.text;
    auto withMark = YamlDocument::load(marked);
    ASSERT_EQ(plain.has_value(), withMark.has_value()) << input.name;
    if (!plain) {
      EXPECT_EQ(plain.error().message(), withMark.error().message()) << input.name;
    }
  }
}

}  // namespace
}  // namespace morvek::tasks
