// The darwin key store against a stand-in `security` program that keeps the item in a
// file and records its arguments.
#include <gtest/gtest.h>

#include "database/credentials.hpp"
#include "testing/files.hpp"
#include "testing/scoped_env.hpp"
#include "testing/temp_dir.hpp"

namespace morvek::app {
namespace {

using base::testing::ScopedEnv;
using base::testing::TempDir;

// A lookup exits with 44 until an item exists, and its echo adds a line end that loadKey has to
// strip. The -i branch takes one command line from standard input, checks its start and saves what
// follows the last " -w ".
constexpr const char* kSecurity = R"(#!/bin/bash
printf '%s\n' "$*" >> "$MORVEK_T_DIR/args"
if [[ $1 == find-generic-password ]]; then
  [[ -f $MORVEK_T_DIR/item ]] || exit 44
  cat "$MORVEK_T_DIR/item"; echo; exit 0
fi
if [[ $1 == -i ]]; then
  read -r line
  [[ $line == "add-generic-password -U -s \"Morvek Desktop\" -a settings-key -w "* ]] || exit 1
  printf '%s' "${line##* -w }" > "$MORVEK_T_DIR/item"; exit 0
fi
exit 1
)";

TEST(KeychainKeyStoreTest, StoresTheKeyThroughStandardInputOnly) {
  TempDir dir;
  base::testing::writeScript(dir, "security", kSecurity);
  ScopedEnv path("PATH", dir.path().string() + ":/usr/bin:/bin");
  ScopedEnv work("MORVEK_T_DIR", dir.path().string());

  auto store = keychainKeyStore();
  auto missing = store->loadKey();
  ASSERT_TRUE(missing.has_value()) << missing.error().message();
  EXPECT_FALSE(missing->has_value());

  const std::string key = "c2VjcmV0LWtleS1ieXRlcy1mb3ItdGhlLXRlc3QhIQ==";
  ASSERT_TRUE(store->storeKey(key).has_value());
  EXPECT_EQ(store->loadKey().value().value_or(""), key);
  EXPECT_EQ(base::testing::readFile(dir / "args").find(key), std::string::npos);

  // A tool that cannot be started must be an error, unlike the missing item above, which is a
  // success without a key.
  ScopedEnv noTool("PATH", dir.path().string() + "/none");
  EXPECT_FALSE(store->loadKey().has_value());
}

}  // namespace
}  // namespace morvek::app
