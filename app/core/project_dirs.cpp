#include "core/project_dirs.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>
#include <vector>

#include "core/project_names.hpp"
#include "core/settings.hpp"
#include "database/database.hpp"
#include "support/filesystem.hpp"
#include "support/quote.hpp"
#include "support/text.hpp"

namespace morvek::app {
namespace {

using base::fail;

constexpr std::string_view kTaskFileName = "morvek-task.yaml";
constexpr std::string_view kOutsideDevHome =
    "refusing to remove directory outside development home";

std::string systemError(std::string_view operation, const std::string& path, int error) {
  return fmt::format("{} {}: {}", operation, path, base::errnoText(error));
}

std::string joinPath(const std::string& directory, const std::string& name) {
  if (directory.empty()) return name;
  return directory == "/" ? "/" + name : directory + "/" + name;
}

// `path` made absolute against the working directory and cleaned lexically.
base::Result<std::string> absolutePath(const std::string& path) {
  if (path.starts_with('/')) return base::cleanPath(path);
  char buffer[PATH_MAX];
  if (::getcwd(buffer, sizeof buffer) == nullptr) return fail(systemError("getwd", "", errno));
  return base::cleanPath(joinPath(buffer, path));
}

// An absolute, clean path with every link resolved in the part of it that exists; the
// part below the deepest existing folder is appended as it is (it holds no links yet).
// The operating system's error when an existing part cannot be resolved, such as a
// dangling link or a loop of links.
base::Result<std::string> resolveExistingPart(const std::string& path) {
  std::string head = path;
  std::string rest;
  while (true) {
    if (char* real = ::realpath(head.c_str(), nullptr)) {
      std::string resolved(real);
      std::free(real);
      return rest.empty() ? resolved : joinPath(resolved, rest);
    }
    const int unresolved = errno;
    struct stat info {};
    const bool absent = ::lstat(head.c_str(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR);
    if (!absent || head == "/") return fail(systemError("realpath", head, unresolved));
    const size_t slash = head.rfind('/');
    const std::string last = head.substr(slash + 1);
    rest = rest.empty() ? last : last + "/" + rest;
    head = slash == 0 ? "/" : head.substr(0, slash);
  }
}

bool isStrictlyInside(const std::string& path, const std::string& directory) {
  return path.starts_with(directory + "/");
}

// The first failure of a removal that goes on past failures.
struct FirstFailure {
  std::optional<std::string> message;
  void note(std::string_view operation, const std::string& path, int error) {
    if (!message) message = systemError(operation, path, error);
  }
};

void removeEntryAt(int parentFd, const std::string& name, const std::string& path,
                   FirstFailure& failure);

// Removes what the directory `name` of `parentFd` holds, then the directory. The directory
// is opened without following a link, so a link swapped in meanwhile is not entered.
void removeDirectoryAt(int parentFd, const std::string& name, const std::string& path,
                       FirstFailure& failure) {
  const int fd = ::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno != ENOENT) failure.note("open", path, errno);
  } else if (DIR* directory = ::fdopendir(fd); directory == nullptr) {
    failure.note("open", path, errno);
    ::close(fd);
  } else {
    // Names first, then removals: readdir's view of a folder changing under it is
    // unspecified.
    std::vector<std::string> names;
    errno = 0;
    while (const dirent* entry = ::readdir(directory)) {
      const std::string_view entryName = entry->d_name;
      if (entryName != "." && entryName != "..") names.emplace_back(entryName);
      errno = 0;
    }
    if (errno != 0) failure.note("readdirent", path, errno);
    for (const std::string& entryName : names) {
      removeEntryAt(::dirfd(directory), entryName, joinPath(path, entryName), failure);
    }
    ::closedir(directory);
  }
  if (::unlinkat(parentFd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
    failure.note("unlinkat", path, errno);
  }
}

void removeEntryAt(int parentFd, const std::string& name, const std::string& path,
                   FirstFailure& failure) {
  struct stat info {};
  if (::fstatat(parentFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) failure.note("lstat", path, errno);
    return;
  }
  if (S_ISDIR(info.st_mode)) return removeDirectoryAt(parentFd, name, path, failure);
  if (::unlinkat(parentFd, name.c_str(), 0) != 0 && errno != ENOENT) {
    failure.note("unlinkat", path, errno);
  }
}

}  // namespace

std::string projectDirPath(const std::string& devHome, const std::string& name) {
  return base::cleanPath(joinPath(devHome, name));
}

base::Result<CheckDirResult> inspectProjectDir(const std::string& path) {
  CheckDirResult result{.Path = path};
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return result;
  if (!S_ISDIR(info.st_mode)) return fail(base::quote(path) + " exists but is not a directory");
  result.Exists = true;
  const std::string taskFile = joinPath(path, std::string(kTaskFileName));
  result.HasTaskFile = ::stat(taskFile.c_str(), &info) == 0;
  return result;
}

base::Result<void> requireNewProjectDir(const std::string& path) {
  if (struct stat info{}; ::stat(path.c_str(), &info) == 0) {
    return fail("directory " + base::quote(path) +
                " already exists \u2014 choose a different project name");
  }
  return {};
}

base::Result<void> createProjectDir(const std::string& path) {
  if (::mkdir(path.c_str(), 0755) != 0) {
    return fail("could not create project directory: " + systemError("mkdir", path, errno));
  }
  return {};
}

base::Result<NewProject> prepareNewProjectDir(Database& db, Settings& settings, int64_t templateID,
                                              const std::string& projectName,
                                              const NewProjectChecks& checks) {
  const std::string name = MORVEK_TRY(validateProjectName(projectName));
  NewProject project{.found = MORVEK_TRY(db.GetTemplateByID(templateID), "template not found")};
  if (checks.acceptTemplate) MORVEK_TRY(checks.acceptTemplate(project.found));
  const std::string devHome =
      MORVEK_TRY(settings.GetDevHomeDir(), "could not get development home directory");
  MORVEK_TRY(base::makeDirectories(devHome), "could not create development home directory");
  project.dir = projectDirPath(devHome, name);
  MORVEK_TRY(requireNewProjectDir(project.dir));
  if (checks.beforeCreate) MORVEK_TRY(checks.beforeCreate(project.found));
  MORVEK_TRY(createProjectDir(project.dir));
  return project;
}

base::Result<void> requireExistingDir(const std::string& path) {
  if (struct stat info{}; ::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    return fail("directory " + base::quote(path) + " does not exist");
  }
  return {};
}

namespace {

// `path` with the links of its parent folders resolved, provided it lies strictly inside
// `devHome`: first compared as absolute, lexically cleaned text, then again resolved, so that
// no link can lead a removal out of it. The last element is not resolved.
base::Result<std::string> pathInsideDevHome(const std::string& devHome, const std::string& path) {
  const std::string target = MORVEK_TRY(absolutePath(path), "invalid path");
  const std::string home = MORVEK_TRY(absolutePath(devHome), "invalid dev home path");
  if (!isStrictlyInside(target, home)) return fail(std::string(kOutsideDevHome));

  // The same question with the links resolved, except the last element: removing a link
  // removes the link.
  const size_t slash = target.rfind('/');
  const std::string parent =
      MORVEK_TRY(resolveExistingPart(slash == 0 ? "/" : target.substr(0, slash)));
  const std::string realHome = MORVEK_TRY(resolveExistingPart(home));
  const std::string resolvedTarget = joinPath(parent, target.substr(slash + 1));
  if (!isStrictlyInside(resolvedTarget, realHome)) return fail(std::string(kOutsideDevHome));
  return resolvedTarget;
}

}  // namespace

base::Result<void> removeInsideDevHome(const std::string& devHome, const std::string& path) {
  return robustRemoveAll(MORVEK_TRY(pathInsideDevHome(devHome, path)));
}

base::Result<void> removeIfEmptyInsideDevHome(const std::string& devHome, const std::string& path) {
  const std::string target = MORVEK_TRY(pathInsideDevHome(devHome, path));
  // rmdir removes only an empty folder, in one step: whatever the user put there meanwhile
  // keeps the folder.
  if (::rmdir(target.c_str()) == 0 || errno == ENOENT || errno == ENOTEMPTY || errno == EEXIST) {
    return {};
  }
  return fail(systemError("rmdir", target, errno));
}

base::Result<void> robustRemoveAll(const std::string& path) {
  if (path.empty()) return {};
  // "." and "x/." name a folder through itself; removing it that way is refused.
  if (path == "." || path.ends_with("/.")) return fail(systemError("unlinkat", path, EINVAL));
  FirstFailure failure;
  removeEntryAt(AT_FDCWD, path, path, failure);
  if (failure.message) return fail(*failure.message);
  return {};
}

}  // namespace morvek::app
