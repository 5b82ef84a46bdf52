#pragma once

#include <string_view>

namespace morvek::tasks {

// The platform the program was built for, by the names task files use.
struct RuntimePlatform {
  static constexpr std::string_view OS() {
#if defined(__APPLE__)
    return "darwin";
#elif defined(_WIN32)
    return "windows";
#else
    return "linux";
#endif
  }
};

}  // namespace morvek::tasks
