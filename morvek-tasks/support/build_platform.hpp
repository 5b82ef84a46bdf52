#pragma once

#include <string_view>

namespace morvek::base {

// The platform the program was built for, by the names task files use.
constexpr std::string_view buildPlatform() {
#if defined(__APPLE__)
  return "darwin";
#elif defined(_WIN32)
  return "windows";
#else
  return "linux";
#endif
}

}  // namespace morvek::base
