#pragma once

// The keys of the settings, named once: those the back-end itself reads and writes, and those the
// page keeps through GetSetting/SetSetting (the bridge contract lists them, and the page's
// constant is checked against that list). The page never gets or sets the credentials.

#include <algorithm>
#include <array>
#include <string_view>

namespace morvek::app::setting_keys {

inline constexpr char kAuthToken[] = "auth_token";  // the sign-in token
inline constexpr char kApiToken[] = "api_token";    // the API token runs are given
inline constexpr char kAuthUser[] = "auth_user";    // the signed-in user, as last seen
inline constexpr char kAuthServiceURL[] = "auth_service_url";
inline constexpr char kDevHomeDir[] = "dev_home_dir";

// The page's own: the chosen installation mode and the code tool chosen last.
inline constexpr char kInstallMode[] = "install_mode";
inline constexpr char kLastCodeTool[] = "last_code_tool";
inline constexpr std::array<std::string_view, 2> kPageKeys{kInstallMode, kLastCodeTool};

// The credentials: sealed in the store and never handed to or taken from the page.
inline constexpr std::array<std::string_view, 2> kCredentialKeys{kAuthToken, kApiToken};
constexpr bool isCredentialKey(std::string_view key) {
  return std::ranges::find(kCredentialKeys, key) != kCredentialKeys.end();
}

}  // namespace morvek::app::setting_keys
