/*
 * Creates a uniquely named directory and removes its whole tree on destruction, ignoring errors so
 * the destructor does not throw.
 */
#include "testing/temp_dir.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace morvek::base::testing {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "morvek-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp " + pattern + ": " + std::strerror(errno));
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

// dir_ is declared first, so it exists before the variables name it and is removed after they are
// restored.
TempHome::TempHome()
    : home_("HOME", dir_.path().string()), configHome_("XDG_CONFIG_HOME", configDir()) {}

}  // namespace morvek::base::testing
