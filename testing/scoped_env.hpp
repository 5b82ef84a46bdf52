#pragma once

#include <optional>
#include <string>

namespace morvek::base::testing {

// Sets (or unsets, with nullopt) an environment variable until the end of the scope, through
// the program's own environment lock so that threads of the code under test never see a
// half-written environment.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> previous_;
};

}  // namespace morvek::base::testing
