/*
 * Moves whole files through binary streams, so bytes pass unchanged, and makes scripts by writing
 * a file and then marking it executable.
 */
#include "testing/files.hpp"

#include <sys/stat.h>

#include <fstream>
#include <sstream>

namespace morvek::base::testing {

void writeFile(const std::string& path, const std::string& content) {
  // The temporary stream closes when this statement ends, so writeScript's file is written out
  // before its mode changes.
  std::ofstream(path, std::ios::binary) << content;
}

std::string readFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream content;
  content << file.rdbuf();
  return content.str();
}

std::string writeScript(const TempDir& dir, const std::string& name, const std::string& body) {
  const std::string path = dir / name;
  writeFile(path, body);
  ::chmod(path.c_str(), 0755);
  return path;
}

}  // namespace morvek::base::testing
