#pragma once

// Whole-file reads and writes, and stand-in programs.

#include <string>

#include "testing/temp_dir.hpp"

namespace morvek::base::testing {

void writeFile(const std::string& path, const std::string& content);
// The file's bytes; empty when it cannot be read.
std::string readFile(const std::string& path);

// Writes an executable script `name` with `body` into `dir`; returns its path.
std::string writeScript(const TempDir& dir, const std::string& name, const std::string& body);

}  // namespace morvek::base::testing
