/*
 * Finds paths at run time, one from an environment variable and one from the running executable's
 * location in Linux's /proc.
 */
#include "testing/paths.hpp"

#include <cstdlib>
#include <stdexcept>

namespace morvek::base::testing {

std::filesystem::path sourceDir() {
  const char* dir = std::getenv("MORVEK_SOURCE_DIR");
  if (dir == nullptr || *dir == '\0') {
    throw std::runtime_error(
        "MORVEK_SOURCE_DIR is not set: run the suite through CTest, or set it to the repository");
  }
  return dir;
}

std::filesystem::path besideThisProgram(std::string_view relativePath) {
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe");
  // Normalising is purely textual: for a program /b/tests/t, "../bin/x" becomes /b/bin/x whether
  // or not that exists.
  return (program.parent_path() / relativePath).lexically_normal();
}

}  // namespace morvek::base::testing
