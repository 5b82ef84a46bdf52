#pragma once

// Temporary directories that are removed with everything in them at the end of the scope.

#include <filesystem>
#include <string>

#include "testing/scoped_env.hpp"

namespace morvek::base::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// A temporary directory that is the user's home for the scope: HOME names it and
// XDG_CONFIG_HOME its .config folder (which is not created), so nothing a test runs reads
// or writes the real user's files.
class TempHome {
 public:
  TempHome();

  const std::filesystem::path& path() const { return dir_.path(); }
  std::string operator/(const std::string& name) const { return dir_ / name; }
  std::string configDir() const { return dir_ / ".config"; }

 private:
  TempDir dir_;
  ScopedEnv home_;
  ScopedEnv configHome_;
};

}  // namespace morvek::base::testing
