/*
 * Gives tests of real processes their temporary directories, scripts, environment changes and
 * waits. TempDir and ScopedEnv act in their constructors and undo it in their destructors, so each
 * must outlive whatever relies on it. readPidFile polls through eventually, and the pid it returns
 * can go to processAlive.
 */
#include "executor/test_support.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace morvek::tasks::testing {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "morvek-test-XXXXXX").string();
  path_ = ::mkdtemp(pattern.data());
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void writeFile(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

std::string readFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream content;
  content << file.rdbuf();
  return content.str();
}

std::string writeScript(const TempDir& dir, const std::string& name, const std::string& body) {
  const std::string path = dir / name;
  writeFile(path, body);
  ::chmod(path.c_str(), 0755);
  return path;
}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
  // Copied at once because setenv may invalidate the pointer; stays absent for an unset variable,
  // so the destructor can tell unset from empty.
  if (const char* old = std::getenv(name_.c_str())) previous_ = old;
  if (value) {
    ::setenv(name_.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

ScopedEnv::~ScopedEnv() {
  if (previous_) {
    ::setenv(name_.c_str(), previous_->c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    // Tested after the condition, so even a zero timeout evaluates it at least once.
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

bool processAlive(int pid) {
  if (::kill(pid, 0) != 0) return false;
  // A zombie still answers kill(); its state letter in /proc says it is gone.
  const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
  // The program name may hold parentheses: in "42 (a) b) S" the last ')' is at 8 and the state at
  // 10. An unreadable stat file counts as alive.
  const size_t close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] != 'Z';
}

int readPidFile(const std::string& path) {
  int pid = 0;
  // A missing or empty file leaves `pid` at 0, which is also what a timeout returns.
  eventually([&] {
    std::istringstream(readFile(path)) >> pid;
    return pid > 0;
  });
  return pid;
}

}  // namespace morvek::tasks::testing
