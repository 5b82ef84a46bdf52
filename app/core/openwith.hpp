#pragma once

#include "core/operation.hpp"
#include "core/shared_pieces.hpp"

namespace morvek::app {

// Opening a project in a coding tool through the built-in tool task files (at most one
// run at a time).
class OpenWith {
 public:
  explicit OpenWith(SharedPieces& shared) : shared_(shared) {}
  void registerOperations(OperationTable& table);

 private:
  [[maybe_unused]] SharedPieces& shared_;
};

}  // namespace morvek::app
