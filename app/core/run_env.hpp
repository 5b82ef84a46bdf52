#pragma once

#include "core/account.hpp"
#include "core/operation_types.hpp"
#include "core/shared_pieces.hpp"

namespace morvek::app {

// The variables every task run of the program receives: MORVEK_AUTH_SERVICE_URL (the
// current platform address) and, when one can be had, MORVEK_API_TOKEN. An API token that
// cannot be had is logged and left out; it never stops a run. May contact the platform.
TextMap getBuiltInEnvVars(SharedPieces& shared, Account& account);

}  // namespace morvek::app
