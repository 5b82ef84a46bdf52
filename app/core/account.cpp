/*
 * Carries out the account operations: signing in and out, switching organisation, the theme and
 * the API tokens. Nothing about the sign-in is cached in the object: an operation reads the
 * sign-in token from the settings, asks the platform through the shared auth client, and writes
 * back what changed. The API token belongs to one sign-in and organisation, so code that replaces
 * or drops the sign-in token also empties it, and EnsureAPIToken later picks a new one.
 */
#include "core/account.hpp"

#include <chrono>
#include <limits>

#include "core/sign_in_flow.hpp"
#include "database/setting_keys.hpp"
#include "log/log.hpp"

namespace morvek::app {

using base::fail;

namespace {

constexpr const char* kNotAuthenticated = "not authenticated";
constexpr int64_t kSecondsPerDay = 86400;

// The user becomes JSON through its to_json overload, on one line. With the replace handler, bytes
// that are not valid UTF-8, such as a name cut off inside a character, become replacement
// characters; the default handler would throw.
std::string compactUser(const UserContext& user) {
  nlohmann::ordered_json json = user;
  return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The match is exact, so "Dark" is not a mode. A mode read from the platform that fails this turns
// into "system", while one being set is refused.
bool isThemeMode(std::string_view theme) {
  return theme == "light" || theme == "dark" || theme == "system";
}

// Uses the system clock because the result is compared with calendar time; a steady clock has no
// fixed relation to it.
int64_t unixNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// The quoted names are given apart from the methods, so renaming a method does not change its name
// in the table.
void Account::registerOperations(OperationTable& table) {
  table.add(*this, {
                       bind<&Account::StartOAuthFlow>("StartOAuthFlow"),
                       bind<&Account::LoginWithGoogle>("LoginWithGoogle"),
                       bind<&Account::LoginWithMicrosoft>("LoginWithMicrosoft"),
                       bind<&Account::GetAuthStatus>("GetAuthStatus"),
                       bind<&Account::Logout>("Logout"),
                       bind<&Account::GetPortalContext>("GetPortalContext"),
                       bind<&Account::SwitchOrg>("SwitchOrg"),
                       bind<&Account::GetThemePreference>("GetThemePreference"),
                       bind<&Account::SetThemePreference>("SetThemePreference"),
                       bind<&Account::EnsureAPIToken>("EnsureAPIToken"),
                       bind<&Account::GetAPITokens>("GetAPITokens"),
                       bind<&Account::CreateNewAPIToken>("CreateNewAPIToken"),
                       bind<&Account::DeleteAPIToken>("DeleteAPIToken"),
                   });
}

// Callers cannot tell a failed read from a missing value: if auth_token cannot be read, the
// operations behave as if signed out.
std::string Account::setting(const std::string& key) {
  auto value = shared_.db->GetSetting(key);
  return value ? std::move(*value) : std::string();
}

void Account::storeIgnoringFailure(const std::string& key, const std::string& value) {
  if (auto stored = shared_.db->SetSetting(key, value); !stored) {
    // Logs the key but not the value, which may be a token.
    log::Warn("could not store a setting", {{"key", key}, {"error", stored.error().message()}});
  }
}

void Account::emitAuthChanged() {
  // The pointer is loaded once, so the test and the call use the same window. Without a window the
  // event is dropped.
  if (Window* window = shared_.window.load()) window->emit(std::string(kChangedEvent), nullptr);
}

Result<void> Account::StartOAuthFlow(const std::string& provider) {
  if (provider != "google" && provider != "microsoft") {
    return fail("unsupported provider: " + provider);
  }
  const std::string baseURL = shared_.auth.get()->baseURL();
  // The window is looked up when the address is to be opened, not when the flow starts; without
  // one nothing is opened.
  const auto openBrowser = [this](const std::string& url) {
    if (Window* window = shared_.window.load()) window->openURL(url);
  };
  // Holds up the caller until the flow ends. A stop request on closing_ is permanent, so a flow
  // started after cancelSignIns gets a token that is already stopped.
  const std::string token = MORVEK_TRY(awaitBrowserSignIn(
      baseURL, provider, openBrowser, shared_.options.signInTimeLimit, closing_.get_token()));

  // Validated before anything is stored, so a token the platform refuses does not replace an
  // earlier sign-in.
  const UserContext user =
      MORVEK_TRY(shared_.auth.get()->ValidateToken(token), "token validation failed");
  MORVEK_TRY(shared_.db->SetSetting(setting_keys::kAuthToken, token), "store token");
  MORVEK_TRY(shared_.db->SetSetting(setting_keys::kAuthUser, compactUser(user)), "store user");
  // A token stored before is an earlier sign-in's, perhaps another user's: runs, Cowork
  // files and feedback of this user must not go out under it.
  storeIgnoringFailure(setting_keys::kApiToken, "");
  // Must follow the clearing above, since EnsureAPIToken returns a stored token as it is. A
  // failure is only logged: the sign-in itself stands, and a later call can try again.
  if (auto ensured = EnsureAPIToken(); !ensured) {
    log::Warn("failed to ensure API token after login", {{"error", ensured.error().message()}});
  }
  if (Window* window = shared_.window.load()) window->raiseWindow();
  emitAuthChanged();
  return {};
}

Result<void> Account::LoginWithGoogle() {
  return StartOAuthFlow("google");
}

Result<void> Account::LoginWithMicrosoft() {
  return StartOAuthFlow("microsoft");
}

// Asks the platform on each call while a sign-in is held. Dropping the sign-in here emits no
// event; the caller learns of it from the returned status.
AuthStatus Account::GetAuthStatus() {
  const std::string token = setting(setting_keys::kAuthToken);
  if (token.empty()) return {};
  auto user = shared_.auth.get()->ValidateToken(token);
  if (!user) {
    // Refused or unreachable alike: the stored sign-in is no longer trusted. Its API token
    // goes with it, so that whoever signs in next does not act under this user's.
    storeIgnoringFailure(setting_keys::kAuthToken, "");
    storeIgnoringFailure(setting_keys::kAuthUser, "");
    storeIgnoringFailure(setting_keys::kApiToken, "");
    return {};
  }
  // The name, email or role may have changed since the last validation, so the stored copy is
  // refreshed.
  storeIgnoringFailure(setting_keys::kAuthUser, compactUser(*user));
  return {.IsAuthenticated = true, .User = std::move(*user)};
}

void Account::Logout() {
  storeIgnoringFailure(setting_keys::kAuthToken, "");
  storeIgnoringFailure(setting_keys::kAuthUser, "");
  storeIgnoringFailure(setting_keys::kApiToken, "");
  // Comes after the writes, so that a listener that reads the sign-in state in response sees it
  // after the change.
  emitAuthChanged();
}

Result<PortalContext> Account::GetPortalContext() {
  const std::string token = setting(setting_keys::kAuthToken);
  if (token.empty()) return fail(kNotAuthenticated);
  return shared_.auth.get()->GetPortalContext(token);
}

Result<void> Account::SwitchOrg(const std::string& orgID) {
  const std::string token = setting(setting_keys::kAuthToken);
  if (token.empty()) return fail(kNotAuthenticated);
  // Taken once, so the switch and the validation of its new token go through the same client.
  const auto client = shared_.auth.get();
  const std::string newToken = MORVEK_TRY(client->SwitchOrg(token, orgID));
  MORVEK_TRY(shared_.db->SetSetting(setting_keys::kAuthToken, newToken), "store token");
  // By now the switch is done and the new token stored, so a failed validation is no error;
  // auth_user keeps its old content until GetAuthStatus next succeeds.
  if (auto user = client->ValidateToken(newToken)) {
    storeIgnoringFailure(setting_keys::kAuthUser, compactUser(*user));
  }
  // The next run chooses an API token of the new organisation.
  storeIgnoringFailure(setting_keys::kApiToken, "");
  emitAuthChanged();
  return {};
}

Result<std::string> Account::GetThemePreference() {
  const std::string token = setting(setting_keys::kAuthToken);
  if (token.empty()) return std::string("system");
  const std::string theme = MORVEK_TRY(shared_.auth.get()->GetThemePreference(token));
  return isThemeMode(theme) ? theme : std::string("system");
}

Result<void> Account::SetThemePreference(const std::string& theme) {
  // Checked before the sign-in, so an unknown mode is an error even when signed out, whereas a
  // known one then succeeds without being stored.
  if (!isThemeMode(theme)) return fail("invalid theme: " + theme);
  const std::string token = setting(setting_keys::kAuthToken);
  if (token.empty()) return {};
  return shared_.auth.get()->SetThemePreference(token, theme);
}

Result<std::string> Account::EnsureAPIToken() {
  // Returned without asking the platform, so code that changes the sign-in must empty this setting
  // first.
  if (std::string stored = setting(setting_keys::kApiToken); !stored.empty()) return stored;
  const std::string token = setting(setting_keys::kAuthToken);
  if (token.empty()) return fail(kNotAuthenticated);
  const auto client = shared_.auth.get();
  const auto tokens = MORVEK_TRY(client->ListAPITokens(token), "list tokens");
  for (const APIToken& candidate : tokens) {
    if (candidate.IsExpired) continue;
    storeIgnoringFailure(setting_keys::kApiToken, candidate.Token);
    return candidate.Token;
  }
  // Sends the same expiry of 0 that CreateNewAPIToken passes when no number of days is asked for.
  const APIToken created = MORVEK_TRY(client->CreateAPIToken(token, 0), "create token");
  // If storing fails, the caller still gets the token, but the next call finds none stored and
  // chooses again.
  storeIgnoringFailure(setting_keys::kApiToken, created.Token);
  return created.Token;
}

Result<std::vector<APIToken>> Account::GetAPITokens() {
  const std::string token = setting(setting_keys::kAuthToken);
  if (token.empty()) return fail(kNotAuthenticated);
  return shared_.auth.get()->ListAPITokens(token);
}

// Zero or negative days send an expiry of 0. With 30 days and a clock at 1700000000, the expiry is
// 1700000000 + 30 * 86400 = 1702592000. The new token is only returned; api_token stays as it is.
Result<APIToken> Account::CreateNewAPIToken(int64_t expiresInDays) {
  const std::string token = setting(setting_keys::kAuthToken);
  if (token.empty()) return fail(kNotAuthenticated);
  int64_t expiresAt = 0;
  if (expiresInDays > 0) {
    const int64_t now = unixNow();
    // More days than a 64-bit time can count would wrap around into the past.
    if (expiresInDays > (std::numeric_limits<int64_t>::max() - now) / kSecondsPerDay) {
      return fail("invalid expiry: " + std::to_string(expiresInDays) + " days is too far away");
    }
    expiresAt = now + expiresInDays * kSecondsPerDay;
  }
  return shared_.auth.get()->CreateAPIToken(token, expiresAt);
}

Result<void> Account::DeleteAPIToken(const std::string& id) {
  const std::string token = setting(setting_keys::kAuthToken);
  if (token.empty()) return fail(kNotAuthenticated);
  // If the platform refuses, the function ends here and the stored API token stays. Once the
  // deletion succeeds it is emptied whatever the id, because the setting holds the token's text
  // and not its id, so the two cannot be compared.
  MORVEK_TRY(shared_.auth.get()->DeleteAPIToken(token, id));
  // Whichever token went, the next EnsureAPIToken chooses again.
  storeIgnoringFailure(setting_keys::kApiToken, "");
  return {};
}

}  // namespace morvek::app
