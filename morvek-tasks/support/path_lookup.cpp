#include "support/path_lookup.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include "support/environment.hpp"
#include "support/text.hpp"

namespace morvek::base {
namespace {

bool isExecutableFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::string lookPath(std::string_view name) {
  if (name.empty()) return "";
  if (name.find('/') != std::string_view::npos) {
    std::string path(name);
    return isExecutableFile(path) ? path : "";
  }
  // Read at call time: an install step may just have put a directory on PATH.
  const std::string path = environment::get("PATH").value_or("");
  if (path.empty()) return "";
  std::string_view rest(path);
  while (true) {
    const size_t colon = rest.find(':');
    const std::string_view dir = rest.substr(0, colon);
    std::string candidate =
        cleanPath(std::string(dir.empty() ? "." : dir) + "/" + std::string(name));
    // A relative entry may clean down to the bare name, which would be looked up on PATH
    // again when run; "./name" names the file itself.
    if (candidate.find('/') == std::string::npos) candidate = "./" + candidate;
    if (isExecutableFile(candidate)) return candidate;
    if (colon == std::string_view::npos) return "";
    rest.remove_prefix(colon + 1);
  }
}

}  // namespace morvek::base
