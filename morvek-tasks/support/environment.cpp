/*
 * Serialises access to the process environment through one mutex that each public function holds
 * for its whole call. The Locked helpers take no lock themselves, which lets update read and write
 * under a single hold.
 */
#include "support/environment.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

extern char** environ;

namespace morvek::base::environment {
namespace {

// The mutex is built on first use, so callers running during static initialisation find it ready.
std::mutex& environmentMutex() {
  static std::mutex mutex;
  return mutex;
}

std::optional<std::string> getLocked(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  // Copied while the lock is held, because a later setenv or unsetenv may invalidate the pointer.
  return std::string(value);
}

Result<void> setLocked(const std::string& name, const std::string& value) {
  if (::setenv(name.c_str(), value.c_str(), 1) != 0) {
    return fail("setenv " + name + ": " + std::strerror(errno));
  }
  return {};
}

}  // namespace

std::optional<std::string> get(const std::string& name) {
  std::lock_guard guard(environmentMutex());
  return getLocked(name);
}

Result<void> set(const std::string& name, const std::string& value) {
  std::lock_guard guard(environmentMutex());
  return setLocked(name, value);
}

Result<void> unset(const std::string& name) {
  std::lock_guard guard(environmentMutex());
  if (::unsetenv(name.c_str()) != 0) {
    return fail("unsetenv " + name + ": " + std::strerror(errno));
  }
  return {};
}

Result<void> update(
    const std::string& name,
    const std::function<std::optional<std::string>(const std::optional<std::string>&)>& change) {
  std::lock_guard guard(environmentMutex());
  // The callback runs under a non-recursive mutex, so it must not call back into this module: even
  // a get would deadlock.
  const std::optional<std::string> replacement = change(getLocked(name));
  if (!replacement) return {};
  return setLocked(name, *replacement);
}

std::vector<std::string> snapshot() {
  std::lock_guard guard(environmentMutex());
  std::vector<std::string> entries;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    entries.emplace_back(*entry);
  }
  return entries;
}

}  // namespace morvek::base::environment
