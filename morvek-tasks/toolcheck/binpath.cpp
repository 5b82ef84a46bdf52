#include "toolcheck/binpath.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "model/base_names.hpp"
#include "support/environment.hpp"
#include "support/filesystem.hpp"
#include "support/quote.hpp"
#include "support/text.hpp"

namespace morvek::tasks {
namespace {

// A line longer than this stops the search; the env file is ours and never has one.
constexpr size_t kMaxLineBytes = 64 * 1024;

// Inside double quotes the shell still expands these; a bin_path comes from a template,
// so none of it may turn into shell syntax in the user's env file.
std::string escapeForDoubleQuotes(std::string_view text) {
  std::string escaped;
  for (const char c : text) {
    if (c == '\\' || c == '"' || c == '$' || c == '`') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

Result<void> appendLine(const std::string& path, const std::string& line) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    return fail("open morvek env file", Error(fmt::format("open {}: {}", path, errnoText(errno))));
  }
  const std::string text = line + "\n";
  size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const Error cause(fmt::format("write {}: {}", path, errnoText(errno)));
      ::close(fd);
      return fail("write to morvek env file", cause);
    }
    written += static_cast<size_t>(n);
  }
  ::close(fd);
  return {};
}

}  // namespace

std::string lexicalJoin(std::string_view dir, std::string_view name) {
  if (dir.empty() && name.empty()) return "";
  if (dir.empty()) return cleanPath(name);
  if (name.empty()) return cleanPath(dir);
  return cleanPath(std::string(dir) + "/" + std::string(name));
}

Result<std::string> userHomeDir() {
  if (std::string home = environment::get("HOME").value_or(""); !home.empty()) return home;

  const uid_t uid = ::getuid();
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  if (size <= 0) size = 16384;
  std::vector<char> buffer(static_cast<size_t>(size));
  passwd entry{};
  passwd* found = nullptr;
  int rc = 0;
  while ((rc = ::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found)) == ERANGE) {
    buffer.resize(buffer.size() * 2);
  }
  if (rc != 0) {
    return fail(fmt::format("look up home directory of uid {}: {}", uid, errnoText(rc)));
  }
  if (found == nullptr || found->pw_dir == nullptr || *found->pw_dir == '\0') {
    return fail(fmt::format("$HOME is not defined and uid {} has no home directory", uid));
  }
  return std::string(found->pw_dir);
}

Result<std::string> userEnvFilePath() {
  auto home = userHomeDir();
  if (!home) return fail(home.error());
  return lexicalJoin(*home, ".morvek/env");
}

Result<std::string> ExpandBinPath(const std::string& dir) {
  if (dir.empty() || dir.front() != '~') return dir;
  const std::string home = MORVEK_TRY(userHomeDir(), "expand bin_path");
  return lexicalJoin(home, std::string_view(dir).substr(1));
}

Result<void> PrependBinPath(const std::string& dir) {
  // An empty entry would put the working directory on PATH.
  if (dir.empty()) return {};
  // setenv would silently cut the value at a NUL byte.
  if (dir.find('\0') != std::string::npos) {
    return fail(fmt::format("setenv PATH: {}", errnoText(EINVAL)));
  }
  // Read and written under the environment's lock: other threads start commands meanwhile.
  return environment::update(
      "PATH", [&](const std::optional<std::string>& current) -> std::optional<std::string> {
        const std::string previous = current.value_or("");
        std::string_view rest(previous);
        while (!previous.empty()) {
          const size_t colon = rest.find(':');
          if (rest.substr(0, colon) == dir) return std::nullopt;
          if (colon == std::string_view::npos) break;
          rest.remove_prefix(colon + 1);
        }
        // Without a previous PATH, "dir:" would add an empty entry, which shells read as ".".
        return previous.empty() ? dir : dir + ":" + previous;
      });
}

Result<void> PersistBinPath(const std::string& dir) {
  const std::string home = MORVEK_TRY(userHomeDir(), "persist bin_path");
  if (dir.find_first_of("\r\n") != std::string::npos) {
    return fail(fmt::format("persist bin_path: directory {} holds a line break", quote(dir)));
  }

  // Compared cleaned, as ExpandBinPath produces it; a home of "/" would claim every path.
  const std::string homeDir = cleanPath(home);
  std::string shellDir;
  if (homeDir != "/" && (dir == homeDir || dir.starts_with(homeDir + "/"))) {
    shellDir = "$HOME" + escapeForDoubleQuotes(std::string_view(dir).substr(homeDir.size()));
  } else {
    shellDir = escapeForDoubleQuotes(dir);
  }
  const std::string line = "export PATH=\"" + shellDir + ":$PATH\"";

  const std::string configDir = lexicalJoin(home, ".morvek");
  const std::string envFile = lexicalJoin(configDir, "env");
  if (fileContainsLine(envFile, line)) return {};

  MORVEK_TRY(makeDirectories(configDir), "create morvek config dir");
  return appendLine(envFile, line);
}

bool fileContainsLine(const std::string& path, const std::string& line) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const std::string_view wanted = trimSpace(line);

  // Trimming also drops the "\r" of a CRLF line end.
  auto matches = [&](std::string_view candidate) { return trimSpace(candidate) == wanted; };

  std::string pending;
  char chunk[16 * 1024];
  bool found = false;
  while (!found) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // The last line may lack its newline.
      found = n == 0 && !pending.empty() && matches(pending);
      break;
    }
    pending.append(chunk, static_cast<size_t>(n));
    size_t start = 0;
    for (size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
      if (end - start > kMaxLineBytes) break;
      if (matches(std::string_view(pending).substr(start, end - start))) {
        found = true;
        break;
      }
    }
    if (found) break;
    pending.erase(0, start);
    // Stop before an endless line fills memory.
    const size_t lineLength = std::min(pending.find('\n'), pending.size());
    if (lineLength > kMaxLineBytes) break;
  }
  ::close(fd);
  return found;
}

}  // namespace morvek::tasks
