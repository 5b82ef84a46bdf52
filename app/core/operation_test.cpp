/*
 * Checks the operation table against a small sample concern whose members cover text, integer and
 * map arguments, and plain, void and fallible results. The fixture binds them all once; the tests
 * then compare the derived description, run operations from JSON text, and try a missing and a
 * repeated name.
 */
#include "core/operation.hpp"

#include <gtest/gtest.h>

namespace morvek::app {
namespace {

using Json = nlohmann::json;

// A concern with one operation of each shape the page meets.
struct Sample {
  std::vector<std::string> calls;

  Result<std::string> Echo(const std::string& text) { return text + "!"; }
  Result<void> Fail(int64_t code) { return base::fail("failed with " + std::to_string(code)); }
  TextMap Pairs(const TextMap& values, const std::string& suffix) {
    TextMap out;
    for (const auto& [key, value] : values) out[key] = value + suffix;
    return out;
  }
  // Returns nothing, so the recorded call is the only proof that it ran.
  void Forget() { calls.push_back("Forget"); }
  Result<std::vector<RecentProject>> Recent() { return std::vector<RecentProject>{{.Path = "/p"}}; }
};

struct OperationTableTest : ::testing::Test {
  OperationTableTest() {
    table.add(sample, {bind<&Sample::Echo>("Echo"), bind<&Sample::Fail>("Fail"),
                       bind<&Sample::Pairs>("Pairs"), bind<&Sample::Forget>("Forget"),
                       bind<&Sample::Recent>("Recent")});
  }
  Outcome run(const std::string& name, const std::string& args) {
    // The result of find is used unchecked, so `name` must be registered. `args` is the text of a
    // JSON array with one element per parameter, "[]" for none.
    return table.find(name)->run(Json::parse(args));
  }

  // The table's operations hold a reference to this object, so it is declared first and destroyed
  // last.
  Sample sample;
  OperationTable table;
};

TEST_F(OperationTableTest, DescribesEachOperationFromItsSignature) {
  // Ordered JSON objects compare key by key in sequence, so the order name, args, result, rejects
  // is checked too.
  EXPECT_EQ(table.describe(), nlohmann::ordered_json::parse(R"([
    {"name": "Echo", "args": ["text"], "result": "string", "rejects": true},
    {"name": "Fail", "args": ["integer"], "result": "void", "rejects": true},
    {"name": "Pairs", "args": ["textMap", "text"], "result": "map of string", "rejects": false},
    {"name": "Forget", "args": [], "result": "void", "rejects": false},
    {"name": "Recent", "args": [], "result": "list of RecentProject", "rejects": true}
  ])"));
}

TEST_F(OperationTableTest, RunsTheMemberWithDecodedArgumentsAndEncodesTheAnswer) {
  struct Case {
    std::string name, args;
    bool ok;
    nlohmann::ordered_json result;
    std::string error;
  };
  // A null result stands both for a failure and for a success without a value; `ok` tells them
  // apart. For Pairs, the suffix "+" turns "1" into "1+" and "2" into "2+".
  const Case cases[] = {
      {"Echo", R"(["hi"])", true, "hi!", ""},
      {"Fail", "[7]", false, nullptr, "failed with 7"},
      {"Pairs", R"([{"a": "1", "b": "2"}, "+"])", true, {{"a", "1+"}, {"b", "2+"}}, ""},
      {"Forget", "[]", true, nullptr, ""},
  };
  for (const Case& c : cases) {
    const Outcome outcome = run(c.name, c.args);
    EXPECT_EQ(outcome.ok, c.ok) << c.name;
    EXPECT_EQ(outcome.result, c.result) << c.name;
    EXPECT_EQ(outcome.error, c.error) << c.name;
  }
  EXPECT_EQ(sample.calls, std::vector<std::string>{"Forget"});
  // Records are encoded by their own to_json.
  EXPECT_EQ(run("Recent", "[]").result.at(0).at("path"), "/p");
}

TEST_F(OperationTableTest, NamesAreUnique) {
  EXPECT_EQ(table.find("Missing"), nullptr);
  // The name alone decides: Forget has another signature than Echo and is still refused under that
  // name.
  EXPECT_THROW(table.add(sample, {bind<&Sample::Forget>("Echo")}), std::logic_error);
}

}  // namespace
}  // namespace morvek::app
