/*
 * Finds a tool's task file by exact name among those built into the program and returns a copy of
 * its bytes, so the key is never used as a path.
 */
#include "core/tool_tasks.hpp"

#include <algorithm>

#include "support/quote.hpp"

namespace morvek::app {

base::Result<std::string> getToolYAML(const std::string& key) {
  const std::string name = key + ".yaml";
  const auto files = tooltasks::embeddedFiles();
  const auto found =
      std::ranges::find(files, std::string_view(name), &tooltasks::EmbeddedFile::path);
  if (found == files.end()) {
    const base::Error missing("open tasks/openwith/" + name + ": file does not exist");
    return base::fail("task file not found for tool " + base::quote(key), missing);
  }
  return std::string(found->bytes);
}

}  // namespace morvek::app
