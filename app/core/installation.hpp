#pragma once

#include "core/operation.hpp"
#include "core/shared_pieces.hpp"

namespace morvek::app {

// Project names and folders, and installing a template into one (at most one run at a
// time).
class Installation {
 public:
  explicit Installation(SharedPieces& shared) : shared_(shared) {}
  void registerOperations(OperationTable& table);

 private:
  [[maybe_unused]] SharedPieces& shared_;
};

}  // namespace morvek::app
