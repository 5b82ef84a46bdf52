#pragma once

#include <httplib.h>

#include <memory>

#include "account_store.hpp"

namespace morvek::refplatform {

// The platform's REST interface for the desktop program. Every route but the feedback one
// is authenticated by the sign-in cookie; feedback by an API token (Authorization: Bearer).
//   GET    /auth/me                          the token's user and organisation
//   POST   /auth/switch-org                  {"organization_id"}: a new sign-in cookie
//   GET    /api/auth/v1/tokens/mine          {"tokens": [...]}, in creation order
//   POST   /api/auth/v1/tokens               {} or {"expires_at": N}: 201 {"api_token": {...}}
//   DELETE /api/auth/v1/tokens/ID
//   GET    /api/auth/v1/portal/context       the user and its organisations
//   GET    /api/auth/v1/portal/profile       {"theme_preference"}
//   PUT    /api/auth/v1/portal/profile/theme {"theme"}: 204
//   POST   /api/feedback                     {"message"}: 201
void registerAccountRoutes(httplib::Server& server, std::shared_ptr<AccountStore> accounts);

}  // namespace morvek::refplatform
