#pragma once

#include <span>
#include <string_view>

namespace morvek::app {

// A file built into the program by cmake/embed_files.cmake.
struct EmbeddedFile {
  std::string_view path;  // relative to the embedded folder, with "/" separators
  std::string_view bytes;
};

}  // namespace morvek::app
