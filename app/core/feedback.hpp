#pragma once

#include <cstdint>
#include <string>

#include "core/account.hpp"
#include "core/operation.hpp"
#include "core/shared_pieces.hpp"

namespace morvek::app {

// Feedback to the platform, and the local counts of run failures by fingerprint that let
// the page offer an error report when a failure repeats (setting error_fingerprints: a
// compact JSON object of fingerprint → count, keys in byte order).
class Feedback {
 public:
  Feedback(SharedPieces& shared, Account& account) : shared_(shared), account_(account) {}
  void registerOperations(OperationTable& table);

  // Posts the message with the user's API token as bearer.
  Result<void> SendFeedback(const std::string& message);
  // Adds one to the fingerprint's count and returns the new count. Stored counts that do
  // not read as such an object are dropped.
  Result<int64_t> RecordErrorFingerprint(const std::string& fingerprint);
  Result<void> ClearErrorFingerprints();

 private:
  SharedPieces& shared_;
  Account& account_;
};

}  // namespace morvek::app
