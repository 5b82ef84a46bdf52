#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace morvek::tasks {

using EnvVars = std::map<std::string, std::string>;

// The user's login-shell environment, so that commands see what they would see in the
// user's own terminal (above all the same PATH). Nothing is cached: each call starts a
// new shell, which may take up to 5 seconds.

// $SHELL when it names an existing entry, else /bin/zsh when it exists, else /bin/sh.
std::string detectShell();

// The command line handed to `shell -l -c`: it sources the interactive start-up file of
// zsh or bash (its output discarded) and prints the environment with NUL separators.
std::string buildProbeCommand(std::string_view shell);

// Runs the probe with a 5-second limit (the shell's whole process group is killed when it
// passes). None when the shell cannot start, is killed, fails, or prints no variables.
std::optional<EnvVars> resolveLoginEnv();

// NAME=VALUE pieces separated by NUL bytes; pieces without a name are skipped. None when
// nothing is left.
std::optional<EnvVars> parseNullTerminatedEnv(std::string_view output);

// The tool directories that are appended to a search path when they exist.
inline constexpr std::string_view kWellKnownPaths[] = {
    "/opt/homebrew/bin", "/opt/homebrew/sbin", "/usr/local/bin",
    "/usr/local/sbin",   "/usr/local/go/bin",  "/Library/Apple/usr/bin",
};

// Appends the existing directories of `candidates` that `path` lacks, in order.
std::string ensureWellKnownPaths(const std::string& path,
                                 std::span<const std::string_view> candidates = kWellKnownPaths);

// The search path for this program: the login shell's PATH (or the inherited one when the
// probe gives none) with the well-known directories appended.
std::string LoginEnvPATH();
// The same from a probe already made.
std::string LoginEnvPATH(const std::optional<EnvVars>& login);

}  // namespace morvek::tasks
