/*
 * Turns the variables of a task file into the text of an env file and replaces the file with it.
 * The step handler picks the values out of the run's environment by their declared names, then the
 * free function settles the path, builds the whole text in memory and only then opens the file. A
 * failure travels back as a Result and ends as a failed step.
 */
#include "runner/writeenv.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "model/base_names.hpp"
#include "runner/runner.hpp"
#include "support/quote.hpp"
#include "support/text.hpp"

namespace morvek::tasks {

Result<void> WriteEnvFile(const std::string& dir, const std::string& fileName,
                          const std::map<std::string, std::string>& values,
                          const std::map<std::string, EnvVarDef>& declarations) {
  const std::string name = fileName.empty() ? ".env" : fileName;
  // The name is joined below the directory even when it begins with "/"; ".." parts must
  // not lead out of it.
  const std::string relative = cleanPath("/" + name);
  // A name such as ".." comes down to the root alone, which leaves no file to write.
  if (relative == "/") return fail(fmt::format("invalid env file name {}", quote(name)));
  // Without a directory the leading slash is dropped, so that the path stays relative to the
  // current directory instead of starting at the root.
  const std::string path = cleanPath(dir.empty() ? relative.substr(1) : dir + relative);

  std::string text;
  for (const auto& [variable, value] : values) {
    // Each entry ends its own line, so one more line feed makes the empty line between two
    // entries, and none comes before the first.
    if (!text.empty()) text += "\n";
    if (auto declared = declarations.find(variable);
        declared != declarations.end() && !declared->second.Description.empty()) {
      text += fmt::format("# {}\n", declared->second.Description);
    }
    text += fmt::format("{}={}\n", variable, value);
  }

  // A link planted at the name would have the file written wherever it points.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) {
    // Saved at once, because the lstat below may overwrite errno.
    const int error = errno;
    struct stat info {};
    // ELOOP also comes from a loop of links among the parent directories, so lstat confirms that
    // the last name itself is a link.
    if (error == ELOOP && ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
      return fail(fmt::format("{} is a symbolic link; it is not followed", path));
    }
    return fail(fmt::format("open {}: {}", path, std::strerror(error)));
  }
  size_t written = 0;
  // A write may take fewer bytes than it was given; the loop goes on from the offset reached.
  while (written < text.size()) {
    const ssize_t count = ::write(fd, text.data() + written, text.size() - written);
    if (count < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(fd);
      return fail(fmt::format("write {}: {}", path, std::strerror(error)));
    }
    written += static_cast<size_t>(count);
  }
  // Some file systems report a failed write only at close, so its result counts too.
  if (::close(fd) != 0) return fail(fmt::format("close {}: {}", path, std::strerror(errno)));
  return {};
}

StepResult Runner::executeWriteEnv(const Step& step, const StepFile& file) {
  const std::string fileName = step.EnvFile.empty() ? ".env" : step.EnvFile;
  formatter->Debug("Writing environment variables to " + fileName);

  std::map<std::string, std::string> values;
  const std::map<std::string, EnvVarDef> noDeclarations;
  const auto& declarations = file.Env ? *file.Env : noDeclarations;
  for (const auto& [name, def] : declarations) {
    // A declared name without a value is left out, and an undeclared value never reaches the file.
    if (auto value = env.find(name); value != env.end()) values[name] = value->second;
  }

  if (auto written = WriteEnvFile(resolveDir(step.WorkingDir), fileName, values, declarations);
      !written) {
    return failStep("failed to write env file: " + written.error().message(), "Write Env Failed");
  }
  formatter->Notice("Write Env", fmt::format("Wrote {} variables to {}", values.size(), fileName));
  return StepResult{.Status = StepStatus::Success, .ExitCode = 0};
}

}  // namespace morvek::tasks
