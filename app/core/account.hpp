#pragma once

#include <cstdint>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/operation.hpp"
#include "core/records.hpp"
#include "core/shared_pieces.hpp"

namespace morvek::app {

// Signing in with the browser and the sign-in state kept in three settings: auth_token
// (the sign-in token; "signed in" means it is not empty), auth_user (the user it was last
// validated as, compact JSON) and api_token (the API token task runs and feedback use).
// The platform's answers are passed on; "not authenticated" when no sign-in is held.
// No lock of its own: each setting write is atomic by itself.
class Account {
 public:
  // Sent without a payload whenever who is signed in may have changed.
  static constexpr std::string_view kChangedEvent = "auth:changed";

  explicit Account(SharedPieces& shared) : shared_(shared) {}
  void registerOperations(OperationTable& table);

  // Opens the platform's login page for "google" or "microsoft" in the browser and waits
  // (up to 5 minutes) for the platform to hand a sign-in token to the loopback callback;
  // then validates and stores it, ensures an API token, raises the window and emits
  // "auth:changed".
  Result<void> StartOAuthFlow(const std::string& provider);
  Result<void> LoginWithGoogle();
  Result<void> LoginWithMicrosoft();
  // Validates the stored sign-in; one the platform refuses or cannot check is dropped.
  AuthStatus GetAuthStatus();
  // Forgets the sign-in locally and emits "auth:changed".
  void Logout();
  Result<PortalContext> GetPortalContext();
  Result<void> SwitchOrg(const std::string& orgID);
  // "light", "dark" or "system" (also when signed out or for any other stored value).
  Result<std::string> GetThemePreference();
  Result<void> SetThemePreference(const std::string& theme);
  // The stored API token, else the first unexpired one of the user's, else a new one.
  Result<std::string> EnsureAPIToken();
  Result<std::vector<APIToken>> GetAPITokens();
  Result<APIToken> CreateNewAPIToken(int64_t expiresInDays);
  Result<void> DeleteAPIToken(const std::string& id);

  // Ends the sign-in flows still waiting for the browser: the program is closing.
  void cancelSignIns() { closing_.request_stop(); }

 private:
  // The setting's value; a missing or unreadable one reads as empty.
  std::string setting(const std::string& key);
  // Follow-up writes whose failure does not change the outcome (it is logged).
  void storeIgnoringFailure(const std::string& key, const std::string& value);
  void emitAuthChanged();

  SharedPieces& shared_;
  std::stop_source closing_;
};

}  // namespace morvek::app
