// The linux key store against a real Secret Service: run through run_with_keyring.sh,
// which starts a private D-Bus session with an unlocked gnome-keyring.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include "database/credentials.hpp"
#include "database/database.hpp"
#include "database/test_helpers.hpp"
#include "support/environment.hpp"
#include "testing/temp_dir.hpp"

namespace morvek::app {
namespace {

// Locks and unlocks the keyring's default collection as its user would. Unlocking takes
// the keyring's password through gnome-keyring's own call: the Secret Service's Unlock
// needs a prompt, which a headless session has not.
class Keyring {
 public:
  Keyring() {
    GError* error = nullptr;
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus_ == nullptr) throw std::runtime_error(takeError(error));
    GVariant* alias = call("/org/freedesktop/secrets", "org.freedesktop.Secret.Service",
                           "ReadAlias", g_variant_new("(s)", "default"));
    const char* path = nullptr;
    g_variant_get(alias, "(&o)", &path);
    collection_ = path;
    g_variant_unref(alias);
  }
  ~Keyring() { g_object_unref(bus_); }

  void lock() {
    // "^ao" reads a list that ends with a null pointer.
    const char* paths[] = {collection_.c_str(), nullptr};
    g_variant_unref(call("/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "Lock",
                         g_variant_new("(^ao)", paths)));
  }
  void unlock(const std::string& password) {
    // A "plain" session: the password goes over the private bus as it is.
    GVariant* opened =
        call("/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "OpenSession",
             g_variant_new("(sv)", "plain", g_variant_new_string("")));
    const char* session = nullptr;
    g_variant_get(opened, "(v&o)", nullptr, &session);
    GVariant* secret = g_variant_new(
        "(o@ay@ays)", session, g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
        g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, password.data(), password.size(), 1),
        "text/plain");
    g_variant_unref(call(
        "/org/freedesktop/secrets", "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface",
        "UnlockWithMasterPassword", g_variant_new("(o@(oayays))", collection_.c_str(), secret)));
    g_variant_unref(opened);
  }
  bool locked() {
    GVariant* answer = call(collection_, "org.freedesktop.DBus.Properties", "Get",
                            g_variant_new("(ss)", "org.freedesktop.Secret.Collection", "Locked"));
    GVariant* value = nullptr;
    g_variant_get(answer, "(v)", &value);
    const bool result = g_variant_get_boolean(value);
    g_variant_unref(value);
    g_variant_unref(answer);
    return result;
  }

 private:
  static std::string takeError(GError* error) {
    std::string message = error != nullptr ? error->message : "unknown error";
    g_clear_error(&error);
    return message;
  }
  GVariant* call(const std::string& path, const char* interface, const char* method,
                 GVariant* arguments) {
    GError* error = nullptr;
    GVariant* answer = g_dbus_connection_call_sync(bus_, "org.freedesktop.secrets", path.c_str(),
                                                   interface, method, arguments, nullptr,
                                                   G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
    if (answer == nullptr) throw std::runtime_error(std::string(method) + ": " + takeError(error));
    return answer;
  }

  GDBusConnection* bus_ = nullptr;
  std::string collection_;
};

class SecretServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!base::environment::get("MORVEK_TEST_KEYRING")) {
      GTEST_SKIP() << "needs the keyring session of run_with_keyring.sh";
    }
    keyring_.emplace();
  }
  void TearDown() override {
    // The next test finds the keyring as the session started it.
    if (keyring_ && keyring_->locked()) keyring_->unlock(password());
  }
  static std::string password() {
    return base::environment::get("MORVEK_TEST_KEYRING_PASSWORD").value_or("");
  }

  base::testing::TempDir dir_;
  const std::string path_ = dir_ / "morvek.db";
  const std::filesystem::path keyFile_ = dir_ / "store.key";
  std::optional<Keyring> keyring_;

  // A new key store for each start: a start can only know the key from the keyring (or
  // from the key file).
  std::unique_ptr<Database> open() {
    auto db = Database::NewDatabase(path_, {.keyStore = secretServiceKeyStore()});
    EXPECT_TRUE(db.has_value()) << db.error().message();
    return db ? std::move(*db) : nullptr;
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
  ASSERT_TRUE(open()->SetSetting("auth_token", "kept-in-the-keyring"));
  EXPECT_FALSE(std::filesystem::exists(keyFile_));
  auto db = open();
  ASSERT_TRUE(db);
  EXPECT_EQ(db->GetSetting("auth_token").value(), "kept-in-the-keyring");
}

TEST_F(SecretServiceTest, AStartWithALockedKeyringFallsBackOnlyUntilItIsUnlocked) {
  ASSERT_TRUE(open()->SetSetting("auth_token", "sealed-under-the-keyring"));
  keyring_->lock();
  ASSERT_TRUE(keyring_->locked());
  {
    auto db = open();
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->SetSetting("api_token", "sealed-while-locked"));
  }
  ASSERT_TRUE(std::filesystem::exists(keyFile_));

  keyring_->unlock(password());
  ASSERT_FALSE(keyring_->locked());
  {
    auto db = open();
    ASSERT_TRUE(db);
    EXPECT_EQ(db->GetSetting("auth_token").value(), "sealed-under-the-keyring");
    EXPECT_EQ(db->GetSetting("api_token").value(), "sealed-while-locked");
  }
  // Both are under the keyring's key now: the file is gone and nothing needs it.
  EXPECT_FALSE(std::filesystem::exists(keyFile_));
  auto db = open();
  ASSERT_TRUE(db);
  EXPECT_EQ(db->GetSetting("api_token").value(), "sealed-while-locked");
}

TEST_F(SecretServiceTest, AKeyringUnlockedWhileRunningTakesOverAtTheNextWrite) {
  keyring_->lock();
  auto db = open();
  ASSERT_TRUE(db);
  ASSERT_TRUE(db->SetSetting("api_token", "sealed-while-locked"));
  ASSERT_TRUE(std::filesystem::exists(keyFile_));

  keyring_->unlock(password());
  ASSERT_TRUE(db->SetSetting("auth_token", "sealed-after-unlocking"));
  EXPECT_FALSE(std::filesystem::exists(keyFile_));
  db.reset();
  db = open();
  ASSERT_TRUE(db);
  EXPECT_EQ(db->GetSetting("api_token").value(), "sealed-while-locked");
  EXPECT_EQ(db->GetSetting("auth_token").value(), "sealed-after-unlocking");
}

}  // namespace
}  // namespace morvek::app
