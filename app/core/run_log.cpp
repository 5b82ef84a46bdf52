#include "core/run_log.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

#include "core/task_run.hpp"
#include "support/build_platform.hpp"
#include "support/environment.hpp"

namespace morvek::app {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kSuffix = ".log";
constexpr size_t kLongestProjectPart = 64;

// The file and the formatter that writes to it, in this order: the formatter goes first and
// writes what it still holds to a file that is still open.
struct LogFileFormatter {
  explicit LogFileFormatter(const std::string& path) : file(path, std::ios::app) {}
  std::ofstream file;
  tasks::GHActionsFormatter formatter{file};
};

// A project's folder name as part of a file name: letters, digits, ".", "_" and "-" stay,
// anything else becomes "_"; not empty, no leading dot.
std::string fileNamePart(const std::string& projectDir) {
  std::string part;
  for (const char c : lastPathElement(projectDir)) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '.' || c == '_' || c == '-';
    part += plain ? c : '_';
    if (part.size() == kLongestProjectPart) break;
  }
  if (part.empty() || part.front() == '.') part.insert(0, "run");
  return part;
}

std::string timePart(std::chrono::system_clock::time_point start) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(start);
  std::tm local{};
  localtime_r(&seconds, &local);
  return fmt::format("{:04}{:02}{:02}-{:02}{:02}{:02}", local.tm_year + 1900, local.tm_mon + 1,
                     local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
}

// Creates `path` for the user alone; false if it exists already.
base::Result<bool> createPrivateFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (errno == EEXIST) return false;
    return base::fail(fmt::format("cannot create the run log {}: {}", path, std::strerror(errno)));
  }
  ::close(fd);
  return true;
}

// Removes the oldest logs of `directory` until `keep` are left.
void removeOldest(const fs::path& directory, size_t keep) {
  std::error_code error;
  std::vector<std::pair<fs::file_time_type, fs::path>> logs;
  for (const auto& entry : fs::directory_iterator(directory, error)) {
    if (entry.is_regular_file(error) && entry.path().extension() == kSuffix)
      logs.emplace_back(entry.last_write_time(error), entry.path());
  }
  if (logs.size() <= keep) return;
  std::sort(logs.begin(), logs.end());
  for (size_t i = 0; i + keep < logs.size(); ++i) fs::remove(logs[i].second, error);
}

}  // namespace

base::Result<std::string> RunLogs::defaultDirectory() {
  const std::string home = base::environment::get("HOME").value_or("");
  if constexpr (base::buildPlatform() == "darwin") {
    if (home.empty()) return base::fail("$HOME is not defined");
    return home + "/Library/Logs/Morvek/runs";
  }
  const std::string state = base::environment::get("XDG_STATE_HOME").value_or("");
  if (!state.empty() && state.front() == '/') return state + "/morvek/runs";
  if (home.empty()) return base::fail("neither $XDG_STATE_HOME nor $HOME are defined");
  return home + "/.local/state/morvek/runs";
}

base::Result<RunLog> RunLogs::create(const std::string& projectDir,
                                     std::chrono::system_clock::time_point start) {
  const std::string directory = MORVEK_TRY(defaultDirectory());
  std::error_code error;
  fs::create_directories(directory, error);
  if (error) {
    return base::fail(
        fmt::format("cannot create the run log folder {}: {}", directory, error.message()));
  }
  // The logs hold what the runs printed: the user's alone.
  fs::permissions(directory, fs::perms::owner_all, error);

  const std::string stem = fileNamePart(projectDir) + "-" + timePart(start);
  std::string path;
  for (int attempt = 1;; ++attempt) {
    path = fmt::format("{}/{}{}{}", directory, stem,
                       attempt == 1 ? "" : fmt::format("-{}", attempt), kSuffix);
    if (MORVEK_TRY(createPrivateFile(path))) break;
    if (attempt == 100) return base::fail("cannot name a new run log in " + directory);
  }
  removeOldest(directory, kKeptRuns);

  auto sink = std::make_shared<LogFileFormatter>(path);
  if (!sink->file) return base::fail("cannot open the run log " + path);
  return RunLog{.path = path,
                .formatter = std::shared_ptr<tasks::GHActionsFormatter>(sink, &sink->formatter)};
}

bool RunLogs::isRunLog(const std::string& path) {
  const auto directory = defaultDirectory();
  if (!directory) return false;
  const fs::path given(path);
  if (!given.is_absolute() || given.extension() != kSuffix) return false;
  // Straight inside the directory, and no link that could lead elsewhere.
  std::error_code parentError, directoryError, statusError;
  const fs::path parent = fs::canonical(given.parent_path(), parentError);
  const fs::path logs = fs::canonical(*directory, directoryError);
  if (parentError || directoryError || parent != logs) return false;
  const fs::file_status status = fs::symlink_status(given, statusError);
  return !statusError && fs::is_regular_file(status);
}

}  // namespace morvek::app
