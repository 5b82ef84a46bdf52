#pragma once

#include "core/operation.hpp"
#include "core/shared_pieces.hpp"

namespace morvek::app {

// The background processes that runs started, and the recent projects.
class Processes {
 public:
  explicit Processes(SharedPieces& shared) : shared_(shared) {}
  void registerOperations(OperationTable& table);

 private:
  [[maybe_unused]] SharedPieces& shared_;
};

}  // namespace morvek::app
