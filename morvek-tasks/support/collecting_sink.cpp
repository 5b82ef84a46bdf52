/*
 * Appends each write to one string under a mutex until close() sets a flag; readers take the same
 * lock and get a copy.
 */
#include "support/collecting_sink.hpp"

namespace morvek::base {

void CollectingSink::Write(std::string_view bytes) {
  std::lock_guard guard(mutex_);
  if (!closed_) text_.append(bytes);
}

void CollectingSink::close() {
  std::lock_guard guard(mutex_);
  closed_ = true;
}

std::string CollectingSink::text() const {
  std::lock_guard guard(mutex_);
  return text_;
}

size_t CollectingSink::size() const {
  std::lock_guard guard(mutex_);
  return text_.size();
}

}  // namespace morvek::base
