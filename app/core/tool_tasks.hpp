#pragma once

// The task files of the coding tools a project can be opened in (tasks/openwith/ in the
// source tree), built into the program.

#include <span>
#include <string>
#include <string_view>

#include "support/error.hpp"

namespace morvek::app {

namespace tooltasks {

// A file of tasks/openwith/, built into the program by cmake/embed_files.cmake.
struct EmbeddedFile {
  std::string_view path;  // the file's name, such as "vscode.yaml"
  std::string_view bytes;
};

// Every built-in tool task file, sorted by name. Defined by the generated source.
std::span<const EmbeddedFile> embeddedFiles();

}  // namespace tooltasks

// The built-in task file of the tool `key` ("vscode": tasks/openwith/vscode.yaml). The key
// only ever names a built-in file: nothing else can be read through it. Error: "task file
// not found for tool %q: open tasks/openwith/KEY.yaml: file does not exist".
base::Result<std::string> getToolYAML(const std::string& key);

}  // namespace morvek::app
