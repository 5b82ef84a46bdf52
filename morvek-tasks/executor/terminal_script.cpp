/*
 * Writes a terminal line to a new temporary script whose first command deletes the script, and
 * returns its path, or an error with no file left behind.
 */
#include "executor/terminal_script.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "executor/shell_executor.hpp"
#include "executor/temp_file.hpp"

namespace morvek::tasks {

Result<std::string> writeSelfRemovingScript(const std::string& line) {
  auto file = createTempFile("morvek-terminal-", ".sh");
  if (!file) return fail(file.error());
  const auto [fd, path] = *file;
  // The path itself, not "$0": a sourcing shell's $0 is its own name.
  const std::string text = "rm -f -- " + shellQuote(path) + "\n" + line + "\n";
  size_t written = 0;
  while (written < text.size()) {
    // A write may take only part of the text, so the loop goes on from the first unwritten byte.
    const ssize_t count = ::write(fd, text.data() + written, text.size() - written);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) {
      // Saved first, because close and unlink can overwrite errno.
      const int error = errno;
      ::close(fd);
      ::unlink(path.c_str());
      return fail(fmt::format("write {}: {}", path, std::strerror(error)));
    }
    written += static_cast<size_t>(count);
  }
  ::close(fd);
  return path;
}

}  // namespace morvek::tasks
