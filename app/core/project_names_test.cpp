/*
 * Checks name validation through a table of inputs with exact results or messages, then tries
 * forbidden characters one at a time. Names that break several rules pin down the order of the
 * checks, because the message shows which one decided.
 */
#include "core/project_names.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace morvek::app {
namespace {

struct NameCase {
  std::string name;
  std::string trimmed;  // the valid name returned, or empty when `error` is expected
  std::string error;
};

TEST(ProjectNamesTest, NamesAndTheirVerdicts) {
  const std::string forbidden = " contains characters not allowed on macOS or Windows";
  const std::string trailing = " cannot end with a space or period";
  const std::string reserved = " is a reserved name on Windows";
  // Only surrounding white space is forgiven, Unicode spaces included; a space left between words
  // is a forbidden character. Literals such as "a\x1f" "b" are split because a hex escape would
  // otherwise take in the following "b" as another digit.
  const std::vector<NameCase> cases = {
      {"my-app", "my-app", ""},
      {"  my-app\t\n", "my-app", ""},
      {"\u3000caf\u00e9 \u9879\u76ee\u00a0", "",
       "project name \"caf\u00e9 \u9879\u76ee\"" + forbidden},
      {"\u3000caf\u00e9-\u9879\u76ee\u00a0\u2028", "caf\u00e9-\u9879\u76ee", ""},
      {"", "", "project name cannot be empty"},
      {" \t\u00a0\u3000 ", "", "project name cannot be empty"},
      // "." and ".." are named as such, not as names ending in a period.
      {".", "", "project name cannot be \".\""},
      {" .. ", "", "project name cannot be \"..\""},
      {"...", "", "project name \"...\"" + trailing},
      // The limit counts bytes.
      {std::string(255, 'a'), std::string(255, 'a'), ""},
      {std::string(256, 'a'), "", "project name cannot exceed 255 characters"},
      {[] {
         std::string twoByteLetters;
         for (int i = 0; i < 128; ++i) twoByteLetters += "\u00e9";
         return twoByteLetters;
       }(),
       "", "project name cannot exceed 255 characters"},
      {"my app", "", "project name \"my app\"" + forbidden},
      {"a:b", "", "project name \"a:b\"" + forbidden},
      {"it's", "", "project name \"it's\"" + forbidden},
      {"a`b", "", "project name \"a`b\"" + forbidden},
      {"a\tb", "", "project name \"a\\tb\"" + forbidden},
      {std::string("a\0b", 3), "", "project name \"a\\x00b\"" + forbidden},
      {"a\x1f"
       "b",
       "", "project name \"a\\x1fb\"" + forbidden},
      {"a\x7f"
       "b",
       "a\x7f"
       "b",
       ""},  // DEL is no control character of the class
      {"name.", "", "project name \"name.\"" + trailing},
      // The characters are checked before the end and the reserved names.
      {"a b.", "", "project name \"a b.\"" + forbidden},
      {"con:", "", "project name \"con:\"" + forbidden},
      {"con", "", "project name \"con\"" + reserved},
      {"Con.txt", "", "project name \"Con.txt\"" + reserved},
      {"LPT9", "", "project name \"LPT9\"" + reserved},
      {"nul.tar.gz", "", "project name \"nul.tar.gz\"" + reserved},
      {"aux.", "", "project name \"aux.\"" + trailing},
      {"COM0", "COM0", ""},
      {"console", "console", ""},
      {"xcon", "xcon", ""},
      {".env", ".env", ""},
  };
  for (const NameCase& c : cases) {
    const auto result = validateProjectName(c.name);
    // An empty `error` marks a case that must succeed. The ASSERTs come before the value or error
    // is read, as only one of them is there.
    if (c.error.empty()) {
      ASSERT_TRUE(result) << c.name << ": " << result.error().message();
      EXPECT_EQ(*result, c.trimmed);
    } else {
      ASSERT_FALSE(result) << c.name << " was accepted";
      EXPECT_EQ(result.error().message(), c.error);
    }
  }
}

TEST(ProjectNamesTest, EveryForbiddenCharacterIsRefused) {
  // A zero byte cannot be listed here, since it would end the literal; the table covers it with an
  // explicit length.
  for (const char c : std::string("<>:\"/\\|?*'` \x01\x0a\x0d")) {
    // The character sits between two letters because trimming would remove a space or line break
    // at either end, and the name would then be accepted.
    const std::string name = std::string("a") + c + "b";
    const auto result = validateProjectName(name);
    ASSERT_FALSE(result) << name;
    // Only the ending is compared, as the quoted name before it may show the character escaped.
    EXPECT_TRUE(
        result.error().message().ends_with(" contains characters not allowed on macOS or Windows"))
        << result.error().message();
  }
}

}  // namespace
}  // namespace morvek::app
