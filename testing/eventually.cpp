/*
 * Polls a condition against a steady-clock deadline, testing it before the clock so that even a
 * zero timeout checks it once.
 */
#include "testing/eventually.hpp"

#include <thread>

namespace morvek::base::testing {

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace morvek::base::testing
