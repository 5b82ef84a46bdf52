#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/records.hpp"
#include "database/records.hpp"
#include "support/error.hpp"

namespace morvek::app {

class Database;
class Settings;

// Project folders under the development home: where a name's folder lies, what is there,
// creating folders, and removing one (never outside the development home).

// The development home joined with a project name, cleaned lexically.
std::string projectDirPath(const std::string& devHome, const std::string& name);

// Whether `path` (links followed) is a directory and holds a "morvek-task.yaml" of any
// kind. A path that cannot be looked up counts as absent; one that is not a directory is
// an error: "%q exists but is not a directory".
base::Result<CheckDirResult> inspectProjectDir(const std::string& path);

// For a new project: fails with "directory %q already exists — choose a different project
// name" when `path` can be looked up (links followed; a directory, a file or a link to one).
base::Result<void> requireNewProjectDir(const std::string& path);

// Creates the project folder itself (mode 0755 less the umask; its parent must exist).
// Error: "could not create project directory: mkdir PATH: reason".
base::Result<void> createProjectDir(const std::string& path);

// A new project's folder and the template it is set up from.
struct NewProject {
  Template found;
  std::string dir;
};

// What one kind of set-up adds to making a new project's folder; either may be left out.
struct NewProjectChecks {
  // Once the template is found: whether this set-up can use it.
  std::function<base::Result<void>(const Template&)> acceptTemplate;
  // Once the folder is known to be free, before it is made: what must succeed before
  // anything is created.
  std::function<base::Result<void>(const Template&)> beforeCreate;
};

// Makes a new project's folder under the development home, in this order, the first
// failure ending it: the project name is validated (its error unchanged; the trimmed name
// goes on), the template looked up ("template not found: %w") and accepted, the development
// home read ("could not get development home directory: %w") and made with its missing
// ancestors ("could not create development home directory: %w"); the folder, the
// development home joined with the name, must not exist yet (requireNewProjectDir); then
// beforeCreate runs and the folder is made (createProjectDir).
base::Result<NewProject> prepareNewProjectDir(Database& db, Settings& settings, int64_t templateID,
                                              const std::string& projectName,
                                              const NewProjectChecks& checks = {});

// For an existing project: fails with "directory %q does not exist" unless `path` (links
// followed) is a directory.
base::Result<void> requireExistingDir(const std::string& path);

// Removes `path` with everything in it, provided it lies strictly inside `devHome`: first
// compared as absolute, lexically cleaned text, then again with the links in the
// development home and in the path's parent folders resolved, so that no link can lead the
// removal out of it. The last element is not resolved: a link there is removed as a link.
base::Result<void> removeInsideDevHome(const std::string& devHome, const std::string& path);

// Removes `path` only when it is an empty folder, under the same rule as
// removeInsideDevHome. A folder that holds anything, or no folder at all, is left as it is
// and is success. Errors read "rmdir PATH: reason".
base::Result<void> removeIfEmptyInsideDevHome(const std::string& devHome, const std::string& path);

// Removes `path` and everything beneath it. Links are removed as links; their targets are
// never entered. Goes on past failures and returns the first one (the system's error
// text); a path that does not exist is success.
base::Result<void> robustRemoveAll(const std::string& path);

}  // namespace morvek::app
