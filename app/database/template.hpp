#pragma once

// The template record on its own: the store keeps it and the manifest reader makes it, so
// it is the one piece of the store that the manifest reader needs to see.

#include <chrono>
#include <cstdint>
#include <string>

namespace morvek::app {

using TimePoint = std::chrono::system_clock::time_point;

// One template of the cached catalogue (a row of `templates`).
struct Template {
  int64_t ID = 0;
  std::string Slug;
  std::string Name;
  std::string IconSVG;
  std::string IconURL;
  std::string Description;
  std::string ReadmeMarkdown;
  std::string ReadmeURL;
  std::string RepoURL;
  std::string BootstrapURL;
  std::string CoworkPromptURL;
  std::string TemplatePath;
  std::string Category;
  TimePoint CreatedAt{};
  TimePoint UpdatedAt{};
};

}  // namespace morvek::app
