#pragma once

// The texts of the Cowork hand-off: the deep link, the prompt file's name and the sentence
// that points Cowork at it, and the project's .env file.

#include <cstddef>
#include <string>
#include <string_view>

#include "core/operation_types.hpp"

namespace morvek::app {

// A link that carries the prompt itself may be at most this long; a longer prompt goes
// into the prompt file.
inline constexpr size_t kMaxPromptLinkBytes = 2000;

// claude://cowork/new?folder=DIR, the directory escaped as one URL path segment.
std::string coworkLink(const std::string& projectDir);

// "morvek-setup-SLUG.md", or "morvek-setup-prompt.md" for a slug that is empty or could
// not name a file directly in the project directory ("." and "..", or one holding "/",
// "\\" or NUL).
std::string promptFileName(const std::string& slug);

// The instruction that the link carries instead of a prompt written to `fileName`.
std::string readPromptFileSentence(const std::string& fileName);

// The project's .env file with the built-in variables that `builtIns` holds, in the order
// MORVEK_API_TOKEN, MORVEK_AUTH_SERVICE_URL, each as a NAME=VALUE line (values as they
// are). The other lines of `existing` (the file as it was; empty for none) are kept in
// their order before them; earlier lines of the two names, "export NAME=" included, go.
std::string envFileContent(std::string_view existing, const TextMap& builtIns);

}  // namespace morvek::app
