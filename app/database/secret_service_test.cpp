// The linux key store against a real Secret Service: run through run_with_keyring.sh,
// which starts a private D-Bus session with an unlocked gnome-keyring.
#include <gtest/gtest.h>

#include "database/credentials.hpp"
#include "database/database.hpp"
#include "database/test_helpers.hpp"
#include "support/environment.hpp"
#include "testing/temp_dir.hpp"

namespace morvek::app {
namespace {

class SecretServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!tasks::environment::get("MORVEK_TEST_KEYRING")) {
      GTEST_SKIP() << "needs the keyring session of run_with_keyring.sh";
    }
  }
};

TEST_F(SecretServiceTest, StoresAndFindsTheKey) {
  auto store = secretServiceKeyStore();
  auto before = store->loadKey();
  ASSERT_TRUE(before.has_value()) << before.error().message();
  ASSERT_TRUE(store->storeKey("AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=").has_value());
  auto after = store->loadKey();
  ASSERT_TRUE(after.has_value()) << after.error().message();
  EXPECT_EQ(after->value_or(""), "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=");
}

TEST_F(SecretServiceTest, SealedCredentialsSurviveARestartWithoutAKeyFile) {
  tasks::testing::TempDir dir;
  const std::string path = dir / "morvek.db";
  // A new key store for each start: the second one can only know the key from the keyring.
  const auto open = [&] {
    return Database::NewDatabase(path, {.keyStore = secretServiceKeyStore(),
                                        .manifestSource = testing::ManifestStub().source()});
  };
  {
    auto db = open();
    ASSERT_TRUE(db.has_value()) << db.error().message();
    ASSERT_TRUE((*db)->SetSetting("auth_token", "kept-in-the-keyring"));
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "store.key"));
  auto db = open();
  ASSERT_TRUE(db.has_value());
  EXPECT_EQ((*db)->GetSetting("auth_token").value(), "kept-in-the-keyring");
}

}  // namespace
}  // namespace morvek::app
