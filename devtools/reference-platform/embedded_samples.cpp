/*
 * Finds a built-in file by exact, case-sensitive path; the result is a view of the embedded bytes,
 * not a copy.
 */
#include "embedded_samples.hpp"

#include <algorithm>

namespace morvek::refplatform {

std::optional<std::string_view> findSample(std::string_view path) {
  const auto files = embeddedSamples();
  const auto found = std::ranges::find(files, path, &EmbeddedFile::path);
  if (found == files.end()) return std::nullopt;
  return found->bytes;
}

}  // namespace morvek::refplatform
