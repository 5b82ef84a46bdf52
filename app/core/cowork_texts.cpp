/*
 * Builds the hand-off's texts from their arguments alone, with no state and no access to files or
 * the network; writing files and opening links is left to the callers.
 */
#include "core/cowork_texts.hpp"

#include <fmt/format.h>

#include <array>

#include "support/text.hpp"

namespace morvek::app {
namespace {

// Serves twice in envFileContent: it says which old lines are dropped and in what order the new
// ones are written.
constexpr std::array<std::string_view, 2> kEnvFileNames = {"MORVEK_API_TOKEN",
                                                           "MORVEK_AUTH_SERVICE_URL"};

std::string_view withoutLeadingBlanks(std::string_view text) {
  const size_t start = text.find_first_not_of(" \t");
  // Text of blanks alone needs its own case, since substr would throw on npos.
  return start == std::string_view::npos ? std::string_view() : text.substr(start);
}

// Whether the line assigns `name`: "NAME=...", "NAME = ..." or "export NAME=...".
bool assigns(std::string_view line, std::string_view name) {
  line = withoutLeadingBlanks(line);
  if (line.starts_with("export ") || line.starts_with("export\t")) {
    // 7 is the length of "export" and the one blank after it; further blanks are skipped too.
    line = withoutLeadingBlanks(line.substr(7));
  }
  if (!line.starts_with(name)) return false;
  // Only blanks may stand between the name and "=", so MORVEK_API_TOKEN_OLD=1 leaves "_OLD=1" here
  // and is kept as another variable.
  return withoutLeadingBlanks(line.substr(name.size())).starts_with('=');
}

bool assignsABuiltIn(std::string_view line) {
  for (const std::string_view name : kEnvFileNames) {
    if (assigns(line, name)) return true;
  }
  return false;
}

}  // namespace

std::string coworkLink(const std::string& projectDir) {
  return "claude://cowork/new?folder=" + base::pathSegmentEscape(projectDir);
}

std::string promptFileName(const std::string& slug) {
  // The length 3 is given because the set ends in a NUL, which would otherwise end the literal
  // early and drop out of the search.
  const bool namesAFile = !slug.empty() && slug != "." && slug != ".." &&
                          slug.find_first_of(std::string_view("/\\\0", 3)) == std::string::npos;
  return namesAFile ? "morvek-setup-" + slug + ".md" : "morvek-setup-prompt.md";
}

std::string readPromptFileSentence(const std::string& fileName) {
  return fmt::format(
      "Read {} in this project directory. It has step-by-step instructions to set up and run a "
      "Morvek template project. Follow them exactly in order \u2014 don't skip the skill "
      "install step.",
      fileName);
}

std::string envFileContent(std::string_view existing, const TextMap& builtIns) {
  std::string content;
  while (!existing.empty()) {
    const size_t end = existing.find('\n');
    const std::string_view line = existing.substr(0, end);
    if (!assignsABuiltIn(line)) {
      content += line;
      content += '\n';
    }
    // The last line may have no line end. Adding 1 to npos would wrap to 0, remove nothing and
    // loop for ever.
    existing.remove_prefix(end == std::string_view::npos ? existing.size() : end + 1);
  }
  for (const std::string_view name : kEnvFileNames) {
    // A name without a value gets no line, though its old line is already gone.
    if (auto value = builtIns.find(std::string(name)); value != builtIns.end()) {
      content += fmt::format("{}={}\n", name, value->second);
    }
  }
  return content;
}

}  // namespace morvek::app
