/*
 * Builds error values and compares them. A sentinel's identity is the address of a small shared
 * allocation, so copies match while equal texts do not, and wrapping copies the cause into a
 * shared immutable chain.
 */
#include "support/error.hpp"

namespace morvek::base {

Error Error::sentinel(std::string text) {
  Error err(std::move(text));
  err.identity_ = std::make_shared<const Identity>();
  return err;
}

Error Error::wrap(const Error& cause, std::string message) {
  Error err(std::move(message));
  err.cause_ = std::make_shared<const Error>(cause);
  return err;
}

Error Error::withContext(std::string_view context, const Error& cause) {
  std::string message;
  message.reserve(context.size() + 2 + cause.message().size());
  message.append(context).append(": ").append(cause.message());
  return wrap(cause, std::move(message));
}

bool Error::is(const Error& target) const {
  if (!target.identity_) return false;
  for (const Error* err = this; err != nullptr; err = err->cause_.get()) {
    if (err->identity_ == target.identity_) return true;
  }
  return false;
}

bool operator==(const Error& a, const Error& b) {
  if (a.identity_ || b.identity_) return a.identity_ == b.identity_;
  if (a.message_ != b.message_) return false;
  // With at least one cause missing, the pointers are equal only when both are null; past this
  // line both can be dereferenced.
  if (!a.cause_ || !b.cause_) return a.cause_ == b.cause_;
  return *a.cause_ == *b.cause_;
}

}  // namespace morvek::base
