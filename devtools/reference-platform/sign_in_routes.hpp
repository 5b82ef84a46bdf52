#pragma once

#include <httplib.h>

#include <memory>

#include "account_store.hpp"

namespace morvek::refplatform {

// The pages a browser visits to sign in; there is no real identity provider behind them, so
// every login signs in the demo user at once.
//   GET /auth/{google|microsoft}/login?return_to=PATH
//       sets the sign-in cookie and redirects to PATH, a path of this site
//   GET /auth/handoff?redirect_uri=http://127.0.0.1:PORT/...
//       redirects to that loopback address with a new sign-in token in the query "token"
void registerSignInRoutes(httplib::Server& server, std::shared_ptr<AccountStore> accounts);

}  // namespace morvek::refplatform
