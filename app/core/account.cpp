#include "core/account.hpp"

namespace morvek::app {

void Account::registerOperations(OperationTable& table) {
  // Settled signatures of work still to come; each answers "not implemented: NAME".
  table.add(pending<Result<void>(std::string)>("StartOAuthFlow"));
  table.add(pending<Result<void>()>("LoginWithGoogle"));
  table.add(pending<Result<void>()>("LoginWithMicrosoft"));
  table.add(pending<Result<AuthStatus>()>("GetAuthStatus"));
  table.add(pending<Result<void>()>("Logout"));
  table.add(pending<Result<PortalContext>()>("GetPortalContext"));
  table.add(pending<Result<void>(std::string)>("SwitchOrg"));
  table.add(pending<Result<std::string>()>("GetThemePreference"));
  table.add(pending<Result<void>(std::string)>("SetThemePreference"));
  table.add(pending<Result<std::string>()>("EnsureAPIToken"));
  table.add(pending<Result<std::vector<APIToken>>()>("GetAPITokens"));
  table.add(pending<Result<APIToken>(int64_t)>("CreateNewAPIToken"));
  table.add(pending<Result<void>(std::string)>("DeleteAPIToken"));
  table.add(pending<Result<void>(std::string)>("SendFeedback"));
  table.add(pending<Result<int64_t>(std::string)>("RecordErrorFingerprint"));
  table.add(pending<Result<void>()>("ClearErrorFingerprints"));
}

}  // namespace morvek::app
