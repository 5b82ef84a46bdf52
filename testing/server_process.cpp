/*
 * Starts a child program with its standard output on a pipe and reads the pipe until a line names
 * the listening URL. The object then holds the process id, the pipe's read end and the URL. Both
 * the destructor and the constructor's failure to find a URL go through stop(), which ends and
 * reaps the child before closing the pipe.
 */
#include "testing/server_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace morvek::base::testing {
namespace {

using namespace std::chrono_literals;

// The URL after " listening on " in `line`, or "" when the line has none.
std::string listeningURL(const std::string& line) {
  constexpr std::string_view kMarker = " listening on ";
  const size_t at = line.find(kMarker);
  if (at == std::string::npos) return "";
  return line.substr(at + kMarker.size());
}

}  // namespace

ServerProcess::ServerProcess(const std::string& program,
                             const std::vector<std::string>& arguments) {
  int pipeEnds[2];
  // O_CLOEXEC keeps the original pipe ends out of the child; the copy that dup2 makes on standard
  // output does not carry the flag.
  if (::pipe2(pipeEnds, O_CLOEXEC) != 0) throw std::runtime_error("server process: no pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  const int spawned = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeEnds[1]);
  output_ = pipeEnds[0];
  if (spawned != 0) {
    ::close(output_);
    throw std::runtime_error("server process: cannot start " + program);
  }

  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (url_.empty() && std::chrono::steady_clock::now() < deadline) {
    pollfd ready{.fd = output_, .events = POLLIN, .revents = 0};
    // The 100 ms limit lets the loop recheck its deadline while the child prints nothing.
    if (::poll(&ready, 1, 100) <= 0) continue;
    char c;
    // The parent has closed its own write end, so read returns 0 once no process holds the other
    // copies, instead of blocking.
    if (::read(output_, &c, 1) != 1) break;  // it ended
    if (c != '\n') {
      line += c;
      continue;
    }
    url_ = listeningURL(line);
    line.clear();
  }
  if (url_.empty()) {
    stop();
    throw std::runtime_error("server process: " + program + " did not say where it listens");
  }
}

ServerProcess::~ServerProcess() {
  stop();
}

int ServerProcess::port() const {
  return std::stoi(url_.substr(url_.rfind(':') + 1));
}

void ServerProcess::stop() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    int status = 0;
    // With WNOHANG, 0 means the child still runs; another result ends the wait, and a child that
    // has exited is reaped by this call.
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(10ms);
    }
    // Cleared so that a later stop() cannot signal an id the system may have given to another
    // process.
    pid_ = -1;
  }
  if (output_ >= 0) ::close(output_);
  output_ = -1;
}

}  // namespace morvek::base::testing
