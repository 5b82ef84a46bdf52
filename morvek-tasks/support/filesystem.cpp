/*
 * Creates directory paths by recursing to the nearest existing ancestor and making each level on
 * the way back. A failure at a level returns at once, so the error names that level.
 */
#include "support/filesystem.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace morvek::base {

std::string errnoText(int error) {
  return std::strerror(error);
}

Result<void> makeDirectories(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return {};
    return fail(fmt::format("mkdir {}: {}", path, errnoText(ENOTDIR)));
  }
  // The parent first, then this one.
  const size_t slash = path.find_last_of('/');
  if (slash != std::string::npos && slash > 0) {
    // Drops the whole run of slashes: "a//b" gives "a", while "//b" gives an empty parent and ends
    // the recursion.
    const std::string parent = path.substr(0, path.find_last_not_of('/', slash) + 1);
    if (!parent.empty()) MORVEK_TRY(makeDirectories(parent));
  }
  if (::mkdir(path.c_str(), 0755) != 0) {
    // Saved first, since the stat below may overwrite errno.
    const int error = errno;
    if (error == EEXIST && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return {};
    return fail(fmt::format("mkdir {}: {}", path, errnoText(error)));
  }
  return {};
}

}  // namespace morvek::base
