#pragma once

#include <string>
#include <string_view>

#include "model/base_names.hpp"
#include "support/error.hpp"

namespace morvek::tasks {

// A tool's bin_path with a leading "~" replaced by the user's home directory: "~/.bun/bin"
// becomes HOME/.bun/bin. Anything not starting with "~" is returned unchanged.
Result<std::string> ExpandBinPath(const std::string& dir);

// Puts `dir` first on this process's PATH unless PATH already has exactly that entry, so
// that later steps find what was just installed there.
Result<void> PrependBinPath(const std::string& dir);

// Adds an export line for `dir` to ~/.morvek/env (once), so that the user's shells find
// the tool too. A directory under the home directory is written relative to $HOME.
Result<void> PersistBinPath(const std::string& dir);

// True when some line of the file, trimmed of white space at both ends, equals `line`
// trimmed the same way. An unreadable file, or one with a line over 64 KiB before the
// match, counts as not holding it.
bool fileContainsLine(const std::string& path, const std::string& line);

// The user's home directory: HOME, or the password database when HOME is unset or empty.
Result<std::string> userHomeDir();

// ~/.morvek/env, where the persisted PATH additions live.
Result<std::string> userEnvFilePath();

// `dir` and `name` joined by "/" and cleaned lexically ("a//b/../c" is "a/c"); an empty
// part is left out.
std::string lexicalJoin(std::string_view dir, std::string_view name);

}  // namespace morvek::tasks
