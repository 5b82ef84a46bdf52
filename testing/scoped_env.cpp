#include "testing/scoped_env.hpp"

#include <stdexcept>

#include "support/environment.hpp"

namespace morvek::base::testing {
namespace {

void setOrUnset(const std::string& name, const std::optional<std::string>& value) {
  const Result<void> changed = value ? environment::set(name, *value) : environment::unset(name);
  if (!changed) throw std::runtime_error(changed.error().message());
}

}  // namespace

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value)
    : name_(std::move(name)), previous_(environment::get(name_)) {
  setOrUnset(name_, value);
}

ScopedEnv::~ScopedEnv() {
  // Restoring a value that was set before cannot fail for want of a valid name.
  const Result<void> restored =
      previous_ ? environment::set(name_, *previous_) : environment::unset(name_);
  (void)restored;
}

}  // namespace morvek::base::testing
