#pragma once

#include <expected>
#include <memory>
#include <string>
#include <utility>

namespace morvek::tasks {

// An error value: a message, an optional cause, and an optional sentinel identity.
//
// Sentinels are fixed errors made once with Error::sentinel(); an error built from one
// with Error::wrap() keeps it as its cause, so is(err, ErrX) finds it through any number
// of wrappings. Copies of a sentinel share its identity and compare equal to it.
class Error {
 public:
  explicit Error(std::string message) : message_(std::move(message)) {}

  // A new sentinel with its own identity.
  static Error sentinel(std::string text);

  // An error whose message is `message` (already holding the context and the cause's
  // text in the wanted order) and whose cause is `cause`.
  static Error wrap(const Error& cause, std::string message);

  const std::string& message() const { return message_; }
  const Error* cause() const { return cause_.get(); }

  // True when this error, or any error in its cause chain, has the identity of `target`.
  // For a target without identity (not a sentinel) nothing matches.
  bool is(const Error& target) const;

  // Same identity for sentinels; same message and cause chain otherwise.
  friend bool operator==(const Error& a, const Error& b);

 private:
  struct Identity {};

  std::string message_;
  std::shared_ptr<const Identity> identity_;
  std::shared_ptr<const Error> cause_;
};

inline bool is(const Error& err, const Error& target) {
  return err.is(target);
}

template <typename T>
using Result = std::expected<T, Error>;

// Shorthand for returning a failure from a function that returns Result<T>.
inline std::unexpected<Error> fail(Error err) {
  return std::unexpected<Error>(std::move(err));
}
inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected<Error>(Error(std::move(message)));
}

}  // namespace morvek::tasks
