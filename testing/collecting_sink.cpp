/*
 * Appends written bytes to one string under a mutex, so a reader gets a copy or length taken
 * between whole writes.
 */
#include "testing/collecting_sink.hpp"

namespace morvek::tasks::testing {

void CollectingSink::Write(std::string_view bytes) {
  std::lock_guard guard(mutex_);
  text_.append(bytes);
}

std::string CollectingSink::text() const {
  std::lock_guard guard(mutex_);
  return text_;
}

size_t CollectingSink::size() const {
  std::lock_guard guard(mutex_);
  return text_.size();
}

}  // namespace morvek::tasks::testing
