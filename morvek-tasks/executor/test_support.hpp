#pragma once

// Helpers for tests that run real processes: temporary directories, stand-in programs,
// environment changes that are undone, and sinks that collect output.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "support/collecting_sink.hpp"

namespace morvek::tasks::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// Writes an executable script `name` with `body` into `dir`; returns its path.
std::string writeScript(const TempDir& dir, const std::string& name, const std::string& body);
void writeFile(const std::string& path, const std::string& content);
std::string readFile(const std::string& path);

// Sets (or unsets, with nullopt) an environment variable until the end of the scope.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();

 private:
  std::string name_;
  std::optional<std::string> previous_;
};

using tasks::CollectingSink;

// Polls `condition` every 10 ms until it holds or `timeout` passes.
bool eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds timeout = std::chrono::seconds(10));

// True while a process with this id exists and is not a zombie.
bool processAlive(int pid);

// Waits for a file to hold a pid (written by a test command) and returns it.
int readPidFile(const std::string& path);

}  // namespace morvek::tasks::testing
