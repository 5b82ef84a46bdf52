#pragma once

#include "core/operation.hpp"
#include "core/shared_pieces.hpp"

namespace morvek::app {

// Handing a project to Cowork with the template's setup prompt.
class Cowork {
 public:
  explicit Cowork(SharedPieces& shared) : shared_(shared) {}
  void registerOperations(OperationTable& table);

 private:
  [[maybe_unused]] SharedPieces& shared_;
};

}  // namespace morvek::app
