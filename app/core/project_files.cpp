/*
 * Reads and writes whole files with plain system calls, holding each descriptor in a guard that
 * closes it on early returns. Both directions repeat a call interrupted by a signal and turn other
 * failures into "operation path: reason". Writing works in place: the old content is gone once the
 * open succeeds.
 */
#include "core/project_files.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace morvek::app {
namespace {

base::Error systemError(std::string_view operation, const std::string& path, int error) {
  return base::Error(fmt::format("{} {}: {}", operation, path, std::strerror(error)));
}

// Closes the descriptor on every way out.
class FileDescriptor {
 public:
  // Takes ownership; a negative number from a failed open is accepted and never closed.
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  // Closes now, reporting what close says (a write can fail only there).
  int close() { return ::close(std::exchange(fd_, -1)); }

 private:
  // Becomes -1 in close(), so the destructor does not close the same number twice.
  int fd_;
};

}  // namespace

base::Result<std::optional<std::string>> readFileIfAny(const std::string& path) {
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) {
    // Only "no such file" means none; an empty file gives an empty string instead.
    if (errno == ENOENT) return std::optional<std::string>();
    return base::fail(systemError("read", path, errno));
  }
  std::string content;
  char buffer[8192];
  while (true) {
    const ssize_t count = ::read(file.get(), buffer, sizeof buffer);
    if (count == 0) break;
    if (count < 0) {
      if (errno == EINTR) continue;
      return base::fail(systemError("read", path, errno));
    }
    content.append(buffer, static_cast<size_t>(count));
  }
  return std::optional<std::string>(std::move(content));
}

base::Result<void> writeFileReplacing(const std::string& path, std::string_view content,
                                      mode_t mode) {
  FileDescriptor file(
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode));
  if (file.get() < 0) {
    // Saved because the lstat below may overwrite errno.
    const int error = errno;
    struct stat info {};
    // A loop of links in a parent folder gives ELOOP too, so lstat confirms that `path` itself is
    // the link.
    if (error == ELOOP && ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
      return base::fail(fmt::format("{} is a symbolic link; it is not followed", path));
    }
    return base::fail(systemError("open", path, error));
  }
  // The umask trims the mode given to open (0666 under 022 gives 0644), and an existing file keeps
  // its old one.
  if (::fchmod(file.get(), mode) != 0) return base::fail(systemError("chmod", path, errno));
  size_t written = 0;
  // write may take fewer bytes than offered; empty content skips the loop.
  while (written < content.size()) {
    const ssize_t count = ::write(file.get(), content.data() + written, content.size() - written);
    if (count < 0) {
      if (errno == EINTR) continue;
      return base::fail(systemError("write", path, errno));
    }
    written += static_cast<size_t>(count);
  }
  if (file.close() != 0) return base::fail(systemError("close", path, errno));
  return {};
}

}  // namespace morvek::app
