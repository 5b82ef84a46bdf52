#pragma once

// Where a test finds the repository's files and the other programs of its build. Neither is
// compiled into the test, so that a test's object is the same in every clone and build
// directory and a compiler cache can share it.

#include <filesystem>
#include <string_view>

namespace morvek::base::testing {

// The repository's root, from MORVEK_SOURCE_DIR, which CTest sets for every suite. Throws
// when it is not set (a suite run by hand needs it too).
std::filesystem::path sourceDir();

// A path given relative to the folder of the running test program, e.g. another program of
// the same build directory.
std::filesystem::path besideThisProgram(std::string_view relativePath);

}  // namespace morvek::base::testing
