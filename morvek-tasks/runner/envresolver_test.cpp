/*
 * Covers how defaults, supplied values and the required flag combine, and the exact text of the
 * error when required variables have no value.
 */
#include "runner/envresolver.hpp"

#include <gtest/gtest.h>

#include "model/errors.hpp"

namespace morvek::tasks {
namespace {

TEST(ResolveEnvTest, SuppliedValuesWinOverDefaultsAndUndeclaredNamesPass) {
  // In each definition the second value is the default and the third the required flag.
  const std::map<std::string, EnvVarDef> declared = {
      {"HOST", {"", "localhost", false}},
      {"PORT", {"", "8080", true}},
      {"EMPTY_DEFAULT", {"", "", false}},
  };
  const EnvMap supplied = {{"PORT", "9090"}, {"EXTRA", "x"}};
  auto resolved = ResolveEnv(declared, supplied);
  ASSERT_TRUE(resolved.has_value());
  // EMPTY_DEFAULT is absent rather than present with an empty value.
  EXPECT_EQ(*resolved, (EnvMap{{"HOST", "localhost"}, {"PORT", "9090"}, {"EXTRA", "x"}}));
  EXPECT_EQ(ResolveEnv({}, supplied).value(), supplied);
}

TEST(ResolveEnvTest, RequiredNeedsAValueButAnEmptySuppliedValueCounts) {
  const std::map<std::string, EnvVarDef> declared = {{"TOKEN", {"", "", true}}};
  auto missing = ResolveEnv(declared, {});
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(is(missing.error(), ErrMissingEnvVar));
  EXPECT_EQ(ResolveEnv(declared, {{"TOKEN", ""}}).value(), (EnvMap{{"TOKEN", ""}}));
}

TEST(ResolveEnvTest, NamesEveryMissingVariableInByteOrder) {
  // Underscore (0x5F) sorts after the capitals, so _low comes last; SET is required too, but its
  // default keeps it out of the message.
  const std::map<std::string, EnvVarDef> declared = {{"Z_VAR", {"", "", true}},
                                                     {"A_VAR", {"", "", true}},
                                                     {"_low", {"", "", true}},
                                                     {"SET", {"", "yes", true}}};
  auto result = ResolveEnv(declared, {});
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message(),
            "steprunner: required environment variable not set: A_VAR, Z_VAR, _low");
}

}  // namespace
}  // namespace morvek::tasks
