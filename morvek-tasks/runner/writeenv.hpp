#pragma once

#include <map>
#include <string>

#include "model/base_names.hpp"
#include "model/task_file.hpp"
#include "support/error.hpp"

namespace morvek::tasks {

// Writes NAME=VALUE lines, sorted by name and separated by empty lines, each after a
// "# description" comment when its declaration has one, into `dir`/`fileName` (".env"
// when empty). The file is replaced whole; a new one gets mode 0644. The directory is not
// created, a file name that would lead out of it is refused, and so is a symbolic link at the
// file's name.
Result<void> WriteEnvFile(const std::string& dir, const std::string& fileName,
                          const std::map<std::string, std::string>& values,
                          const std::map<std::string, EnvVarDef>& declarations);

}  // namespace morvek::tasks
