/*
 * Creates a new file by trying random names until an exclusive open succeeds.
 */
#include "executor/temp_file.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "model/base_names.hpp"
#include "support/environment.hpp"

namespace morvek::tasks {
namespace {

std::string temporaryDirectory() {
  const std::string dir = environment::get("TMPDIR").value_or("");
  return dir.empty() ? "/tmp" : dir;
}

}  // namespace

Result<std::pair<int, std::string>> createTempFile(std::string_view prefix,
                                                   std::string_view suffix) {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  const std::string dir = temporaryDirectory();
  int lastError = 0;
  for (int attempt = 0; attempt < 10000; ++attempt) {
    const std::string path =
        fmt::format("{}/{}{}{}", dir, prefix, random() % 10'000'000'000ULL, suffix);
    // O_EXCL makes the open fail if the name exists, even as a symbolic link, so an existing file
    // is never opened or changed.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) return std::pair{fd, path};
    lastError = errno;
    // Only a taken name is worth another try; a missing directory, for example, would fail the
    // same way each time.
    if (lastError != EEXIST) break;
  }
  return fail(fmt::format("open {}/{}*{}: {}", dir, prefix, suffix, std::strerror(lastError)));
}

}  // namespace morvek::tasks
