#pragma once

#include <string>

#include "model/base_names.hpp"
#include "support/build_platform.hpp"

namespace morvek::tasks {

// Names the platform a run is on; task files choose their per-platform commands by it.
class Platform {
 public:
  virtual ~Platform() = default;
  virtual std::string OS() const = 0;
};

// The platform the program was built for.
class RuntimePlatform final : public Platform {
 public:
  std::string OS() const override { return std::string(buildPlatform()); }
};

}  // namespace morvek::tasks
