#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "support/error.hpp"

namespace morvek::app {

// The page is built into the program deflated with zlib, at its best compression, and served
// inflated. The same bytes always deflate to the same output, so builds stay reproducible.
std::string deflateBytes(std::string_view bytes);

// The bytes a zlib stream holds, or nothing when it is damaged or cut short.
std::optional<std::string> inflateBytes(std::string_view deflated);

// Writes every file under `from`, deflated, to the same path under `to`. What `to` held
// before goes first: a file the page no longer has must not be built in.
base::Result<void> deflateTree(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace morvek::app
