#pragma once

#include "core/operation.hpp"
#include "core/shared_pieces.hpp"

namespace morvek::app {

// Signing in with the browser, the sign-in state, organisation, theme, API tokens,
// feedback and error fingerprints.
class Account {
 public:
  explicit Account(SharedPieces& shared) : shared_(shared) {}
  void registerOperations(OperationTable& table);

 private:
  [[maybe_unused]] SharedPieces& shared_;
};

}  // namespace morvek::app
