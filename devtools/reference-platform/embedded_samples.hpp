#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace morvek::refplatform {

// A file of the samples/ folder, built into the program.
struct EmbeddedFile {
  std::string_view path;  // relative to samples/, with "/" separators
  std::string_view bytes;
};

// Every embedded sample file, sorted by path. Defined by the source that
// cmake/embed_files.cmake generates at build time.
std::span<const EmbeddedFile> embeddedSamples();

// The bytes of the embedded file at `path`, or nothing when there is none.
std::optional<std::string_view> findSample(std::string_view path);

}  // namespace morvek::refplatform
