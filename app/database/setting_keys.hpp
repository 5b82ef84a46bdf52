#pragma once

// The keys of the settings that the back-end itself reads and writes, named once. The page keeps
// settings of its own under other keys (GetSetting/SetSetting), never these credentials.

#include <string_view>

namespace morvek::app::setting_keys {

inline constexpr char kAuthToken[] = "auth_token";  // the sign-in token
inline constexpr char kApiToken[] = "api_token";    // the API token runs are given
inline constexpr char kAuthUser[] = "auth_user";    // the signed-in user, as last seen
inline constexpr char kAuthServiceURL[] = "auth_service_url";
inline constexpr char kDevHomeDir[] = "dev_home_dir";

// The credentials: sealed in the store and never handed to or taken from the page.
constexpr bool isCredentialKey(std::string_view key) {
  return key == kAuthToken || key == kApiToken;
}

}  // namespace morvek::app::setting_keys
