#include "parser/key_suggestion.hpp"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string_view>

namespace morvek::tasks {
namespace {

TEST(KeySuggestionTest, DistanceCountsEditsSwapsAndIgnoresCase) {
  struct Case {
    std::string_view a;
    std::string_view b;
    size_t distance;
  };
  const Case cases[] = {
      {"", "", 0},
      {"", "run", 3},
      {"depends_onn", "depends_on", 1},
      {"nmae", "name", 1},  // two neighbours swapped count once
      {"Depends_On", "depends_on", 0},
      {"tpye", "type", 1},
      {"mode", "name", 3},
      {"working_directory", "working_dir", 6},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(keyDistance(c.a, c.b), c.distance) << c.a << " / " << c.b;
    EXPECT_EQ(keyDistance(c.b, c.a), c.distance) << c.b << " / " << c.a;
  }
}

TEST(KeySuggestionTest, SuggestsOnlyANearEnoughKey) {
  constexpr std::array<std::string_view, 8> known = {
      "id", "name", "type", "tool", "run", "mode", "depends_on", "continue_on_error"};
  struct Case {
    std::string_view key;
    std::optional<std::string_view> suggestion;
  };
  const Case cases[] = {
      {"depends_onn", "depends_on"},
      {"Name", "name"},
      {"nmae", "name"},
      {"i", "id"},
      {"ran", "run"},
      // Short keys get one edit: a word two edits from "id" is not taken for it.
      {"x", std::nullopt},
      {"foo", std::nullopt},
      {"nome", "name"},
      // Longer keys get more room.
      {"dependson", "depends_on"},
      {"continue_on_eror", "continue_on_error"},
      {"continue_if_error", "continue_on_error"},
      {"dependencies", std::nullopt},
      {"description", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(closestKey(c.key, known), c.suggestion) << c.key;
  }
  // Of two keys as near, the first is taken.
  constexpr std::array<std::string_view, 2> twins = {"ax", "ay"};
  EXPECT_EQ(closestKey("az", twins), "ax");
}

}  // namespace
}  // namespace morvek::tasks
