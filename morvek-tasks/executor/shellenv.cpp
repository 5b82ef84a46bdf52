/*
 * Learns the environment of the user's login shell by running that shell once with a probe
 * command, and derives a search path from it. The chosen shell decides the probe, whose
 * NUL-separated output is parsed into a map. A failure along the way becomes an empty optional,
 * and the search path then falls back to the inherited PATH. No state is kept between calls.
 */
#include "executor/shellenv.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <set>

#include "executor/process.hpp"
#include "model/base_names.hpp"
#include "support/environment.hpp"

namespace morvek::tasks {
namespace {

constexpr Duration kProbeLimit = std::chrono::seconds(5);

// lstat does not follow a symbolic link, so a dangling link counts as existing, while isDirectory
// below looks at the link's target.
bool entryExists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

bool isDirectory(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

std::string detectShell() {
  const std::string shell = environment::get("SHELL").value_or("");
  if (!shell.empty() && entryExists(shell)) return shell;
  if (entryExists("/bin/zsh")) return "/bin/zsh";
  return "/bin/sh";
}

std::string buildProbeCommand(std::string_view shell) {
  std::string_view startupFile;
  // The slash is part of the match, so a bare "bash" gets the plain probe.
  if (shell.ends_with("/zsh") || shell.ends_with("/zsh5")) {
    startupFile = "~/.zshrc";
  } else if (shell.ends_with("/bash")) {
    startupFile = "~/.bashrc";
  } else {
    return "env -0";
  }
  // The semicolon lets env run even if the start-up file is absent or fails, and the redirections
  // cover only the sourcing, so the environment itself is still captured.
  return fmt::format("test -f {0} && source {0} >/dev/null 2>&1; env -0", startupFile);
}

std::optional<EnvVars> resolveLoginEnv() {
  const std::string shell = detectShell();
  std::string output;
  SpawnSpec spec{.program = shell,
                 .args = {"-l", "-c", buildProbeCommand(shell)},
                 .newProcessGroup = true,
                 .captureStdout = &output};
  const CancelToken limit = CancelToken().withTimeout(kProbeLimit);
  // No grace: a start-up file that hangs gets the whole group killed at once.
  auto status = runProcess(spec, limit, Duration(0));
  if (!status || status->signaled || status->code != 0 || limit.cancelled()) return std::nullopt;
  return parseNullTerminatedEnv(output);
}

std::optional<EnvVars> parseNullTerminatedEnv(std::string_view output) {
  EnvVars vars;
  while (!output.empty()) {
    const size_t end = output.find('\0');
    // Without a final NUL, end is npos and the piece is all that remains.
    const std::string_view piece = output.substr(0, end);
    output.remove_prefix(end == std::string_view::npos ? output.size() : end + 1);
    const size_t equals = piece.find('=');
    if (equals == std::string_view::npos || equals == 0) continue;
    // The first equals sign splits, so "B=x=y" gives B the value "x=y"; a repeated name keeps its
    // last value.
    vars[std::string(piece.substr(0, equals))] = std::string(piece.substr(equals + 1));
  }
  if (vars.empty()) return std::nullopt;
  return vars;
}

std::string ensureWellKnownPaths(const std::string& path,
                                 std::span<const std::string_view> candidates) {
  // The views point into path, which outlives the set.
  std::set<std::string_view> present;
  std::string_view rest(path);
  while (true) {
    const size_t colon = rest.find(':');
    present.insert(rest.substr(0, colon));
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  std::string additions;
  for (std::string_view dir : candidates) {
    if (present.contains(dir) || !isDirectory(std::string(dir))) continue;
    if (!additions.empty()) additions += ':';
    additions += dir;
  }
  if (additions.empty()) return path;
  // An empty path gets no leading colon, because an empty entry means the current directory.
  return path.empty() ? additions : path + ":" + additions;
}

std::string LoginEnvPATH() {
  return LoginEnvPATH(resolveLoginEnv());
}

std::string LoginEnvPATH(const std::optional<EnvVars>& login) {
  std::string path;
  if (login) {
    if (auto found = login->find("PATH"); found != login->end()) path = found->second;
  }
  // This also covers a login environment whose PATH is missing or empty.
  if (path.empty()) {
    path = environment::get("PATH").value_or("");
  }
  return ensureWellKnownPaths(path);
}

}  // namespace morvek::tasks
