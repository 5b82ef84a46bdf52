#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace morvek::base {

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

  // The usual wrapping: "context: cause's message", with `cause` kept (and with it any
  // sentinel it carries).
  static Error withContext(std::string_view context, const Error& cause);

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
// A failure "context: cause".
inline std::unexpected<Error> fail(std::string_view context, const Error& cause) {
  return std::unexpected<Error>(Error::withContext(context, cause));
}

}  // namespace morvek::base

// Early return for Result values, so that a chain of fallible steps reads as the steps:
//   auto rows = MORVEK_TRY(db.query(...));            // the value, or return its error
//   MORVEK_TRY(db.exec(...), "migrate templates");    // return "migrate templates: cause"
// Usable in functions returning any Result<U>. (A GNU statement expression, which g++ and
// clang both support; __extension__ keeps -Wpedantic quiet about it.)
#define MORVEK_TRY_1(expression)                                          \
  __extension__({                                                         \
    auto&& morvek_try_result_ = (expression);                             \
    if (!morvek_try_result_) {                                            \
      return ::morvek::base::fail(std::move(morvek_try_result_).error()); \
    }                                                                     \
    std::move(morvek_try_result_).value();                                \
  })
#define MORVEK_TRY_2(expression, context)                                 \
  __extension__({                                                         \
    auto&& morvek_try_result_ = (expression);                             \
    if (!morvek_try_result_) {                                            \
      return ::morvek::base::fail((context), morvek_try_result_.error()); \
    }                                                                     \
    std::move(morvek_try_result_).value();                                \
  })
#define MORVEK_TRY_PICK(_1, _2, name, ...) name
#define MORVEK_TRY(...) \
  MORVEK_TRY_PICK(__VA_ARGS__, MORVEK_TRY_2, MORVEK_TRY_1, unused)(__VA_ARGS__)
