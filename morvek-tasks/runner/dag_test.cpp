/*
 * Checks which steps and edges survive the platform filter, and the exact order the topological
 * sort gives. Steps come from one small helper and filter results are reduced to their ids, so
 * expectations read as plain id lists. The sort tests are tables: one of solvable graphs, one of
 * graphs that cannot finish, where both the message and the error kind are compared.
 */
#include "runner/dag.hpp"

#include <gtest/gtest.h>

#include "model/errors.hpp"

namespace morvek::tasks {
namespace {

using Ids = std::vector<std::string>;

// The id doubles as the name; the type is the same for all steps, as no test here looks at it.
Step step(std::string id, Ids dependsOn = {}, Ids platforms = {}) {
  return Step{.ID = id,
              .Name = id,
              .Type = StepType::WriteEnv,
              .Platforms = platforms,
              .DependsOn = dependsOn};
}

Ids idsOf(const std::vector<Step>& steps) {
  Ids ids;
  for (const Step& s : steps) ids.push_back(s.ID);
  return ids;
}

TEST(FilterStepsForPlatformTest, DropsStepsAndTheirDependencyEdges) {
  const std::vector<Step> steps = {step("A", {}, {"darwin"}), step("B", {}, {"windows"}),
                                   step("C", {"A", "B"})};
  const auto darwin = FilterStepsForPlatform(steps, "darwin");
  EXPECT_EQ(idsOf(darwin), (Ids{"A", "C"}));
  EXPECT_EQ(darwin[1].DependsOn, Ids{"A"});

  const auto linux = FilterStepsForPlatform(steps, "linux");
  // C lists no platforms, so it stays everywhere, while both steps it depended on go.
  EXPECT_EQ(idsOf(linux), Ids{"C"});
  EXPECT_TRUE(linux[0].DependsOn.empty());
  // The input is untouched.
  EXPECT_EQ(steps[2].DependsOn, (Ids{"A", "B"}));
  // Platform names are compared exactly.
  EXPECT_EQ(idsOf(FilterStepsForPlatform(steps, "Darwin")), Ids{"C"});
}

TEST(TopologicalSortTest, OrdersBreadthFirstInFileOrder) {
  struct Case {
    std::vector<Step> steps;
    Ids expected;
  };
  // In the second case Y and Z are ready at once and X joins the queue only after Z is taken,
  // hence Y, Z, X.
  const Case cases[] = {
      {{step("X"), step("Y"), step("Z", {"X"})}, {"X", "Y", "Z"}},
      {{step("X", {"Z"}), step("Y"), step("Z")}, {"Y", "Z", "X"}},
      // D becomes ready after B, which was freed by A; C was ready from the start.
      {{step("A"), step("B", {"A"}), step("C"), step("D", {"B"})}, {"A", "C", "B", "D"}},
      // A repeated dependency counts each time and still resolves.
      {{step("A"), step("B", {"A", "A"})}, {"A", "B"}},
      {{step("B", {"A"}), step("C", {"A"}), step("A")}, {"A", "B", "C"}},
  };
  for (const Case& c : cases) {
    auto order = TopologicalSort(c.steps);
    ASSERT_TRUE(order.has_value()) << order.error().message();
    EXPECT_EQ(*order, c.expected);
  }
}

TEST(TopologicalSortTest, ReportsHowFarItGotOnCycles) {
  struct Case {
    std::vector<Step> steps;
    std::string expected;
  };
  // The count covers steps that could be ordered: in the second case A is, while B and C wait for
  // each other, so 1 of 3.
  const Case cases[] = {
      {{step("A", {"A"})}, "steprunner: cyclic dependency detected: processed 0 of 1 steps"},
      {{step("A"), step("B", {"C"}), step("C", {"B"})},
       "steprunner: cyclic dependency detected: processed 1 of 3 steps"},
      {{step("A", {"missing"})}, "steprunner: cyclic dependency detected: processed 0 of 1 steps"},
  };
  for (const Case& c : cases) {
    auto order = TopologicalSort(c.steps);
    ASSERT_FALSE(order.has_value());
    EXPECT_EQ(order.error().message(), c.expected);
    EXPECT_TRUE(is(order.error(), ErrCyclicDependency));
  }
}

}  // namespace
}  // namespace morvek::tasks
