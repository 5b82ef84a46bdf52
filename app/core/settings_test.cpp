// The settings concern driven in-process: what the page may read and write, the folder
// chooser and the platform's address.

#include <gtest/gtest.h>

#include "testing/scripted_server.hpp"
#include "testing/test_app.hpp"

namespace morvek::app {
namespace {

using base::testing::ScriptedServer;
using testing::errorOf;
using testing::TestApp;

class SettingsTest : public ::testing::Test {
 protected:
  Settings& settings() { return test.app->settings(); }

  TestApp test;
};

TEST_F(SettingsTest, TheCredentialsAreNeitherReadNorPlantedThroughThem) {
  // Written straight to the database, since the operations under test refuse these keys.
  ASSERT_TRUE(test.db->SetSetting("auth_token", "tok_held"));
  ASSERT_TRUE(test.db->SetSetting("api_token", "mvk_held"));
  for (const std::string key : {"auth_token", "api_token"}) {
    const std::string refusal = "setting \"" + key + "\" is not available to the page";
    EXPECT_EQ(errorOf(settings().GetSetting(key)), refusal);
    EXPECT_EQ(errorOf(settings().SetSetting(key, "planted")), refusal);
  }
  // The refusal message alone is not enough: the held values must still be there after the
  // attempted writes.
  EXPECT_EQ(test.setting("auth_token"), "tok_held");
  EXPECT_EQ(test.setting("api_token"), "mvk_held");
  // Names that merely resemble them are the page's to use.
  for (const std::string key : {"last_code_tool", "auth_user", "Auth_Token", "api_token "}) {
    // The match is exact: "Auth_Token" differs only in case and "api_token " only by its trailing
    // space, yet both are stored and read back.
    ASSERT_TRUE(settings().SetSetting(key, "value of " + key)) << key;
    EXPECT_EQ(settings().GetSetting(key), "value of " + key);
  }
}

TEST_F(SettingsTest, TheFolderChooserIsAskedWithItsTitle) {
  // One answer for each of the two calls below, taken in order; the empty one stands for a chooser
  // closed without a choice.
  test.shell.answers = {std::string("/chosen/dir"), std::nullopt};
  EXPECT_EQ(settings().BrowseForDirectory(), "/chosen/dir");
  EXPECT_EQ(settings().BrowseForDirectory(), "");  // cancelled
  EXPECT_EQ(test.shell.titles, std::vector<std::string>(2, std::string(kDirectoryChooserTitle)));
}

TEST_F(SettingsTest, ANewPlatformAddressIsStoredAndAskedFromTheNextCallOn) {
  ScriptedServer platform;
  platform.answer("GET", "/auth/me", {.status = 401});
  ASSERT_TRUE(test.db->SetSetting("auth_token", "tok_held"));

  EXPECT_EQ(errorOf(settings().SetAuthServiceURL("")), "URL cannot be empty");
  // The refused empty address has changed neither the client in use nor the store.
  EXPECT_EQ(settings().GetAuthServiceURL(), "https://platform.invalid");
  EXPECT_EQ(test.setting("auth_service_url"), "");

  ASSERT_TRUE(settings().SetAuthServiceURL(platform.url()));
  EXPECT_EQ(settings().GetAuthServiceURL(), platform.url());
  EXPECT_EQ(test.setting("auth_service_url"), platform.url());
  EXPECT_FALSE(test.app->account().GetAuthStatus().IsAuthenticated);
  // IsAuthenticated could also be false without the platform having been asked; the one recorded
  // request shows that the new client reached this server.
  EXPECT_EQ(platform.requestsTo("GET", "/auth/me").size(), 1u);
}

}  // namespace
}  // namespace morvek::app
