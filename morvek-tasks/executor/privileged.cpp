// The privileged mode: the command goes into a temporary script that the host runs with
// administrator rights; its merged output is followed from a file while it runs.
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <thread>

#include "executor/shell_executor.hpp"
#include "executor/temp_file.hpp"
#include "model/base_names.hpp"
#include "support/quote.hpp"

namespace morvek::tasks {
namespace {

// Bounds what is held back of a line still without its newline: after forwardCompleteLines,
// `pending` has fewer than 65536 bytes.
constexpr size_t kMaxLine = 64 * 1024;

// Removes the privileged mode's files when the call returns, in this order.
struct TempFiles {
  // A path is set once its file exists, and the destructor skips empty ones, so an early return
  // removes just what this call made.
  std::string exitCode, output, script;
  ~TempFiles() {
    for (const std::string* path : {&exitCode, &output, &script}) {
      if (!path->empty()) ::unlink(path->c_str());
    }
  }
};

std::string withoutCarriageReturn(std::string line) {
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace

// Inside single quotes the shell expands nothing, so the quote itself is the one character to
// treat: close, add an escaped quote, reopen. it's becomes 'it'\''s', and an empty value becomes
// ''.
std::string shellQuote(std::string_view value) {
  std::string quoted = "'";
  for (char c : value) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted.push_back(c);
    }
  }
  quoted += "'";
  return quoted;
}

// PATH comes from `merged`, the other variables from `extra`; a PATH in `extra` is skipped so that
// it cannot override the first. Without one in `merged`, no PATH is exported.
std::string buildEnvExports(const EnvVars& merged, const EnvVars& extra) {
  std::string exports;
  if (auto path = merged.find("PATH"); path != merged.end()) {
    exports += fmt::format("export PATH={}\n", shellQuote(path->second));
  }
  for (const auto& [name, value] : extra) {
    if (name != "PATH") exports += fmt::format("export {}={}\n", name, shellQuote(value));
  }
  return exports;
}

// The command runs in a subshell, so its own `exit 7` ends just that and the lines after it still
// record 7. EC keeps the status because the echo would replace $?.
std::string privilegedScriptText(const std::string& exports, const std::string& command,
                                 const std::string& outputPath, const std::string& exitCodePath) {
  return fmt::format("#!/bin/bash\n{}\n({}) > {} 2>&1\nEC=$?\necho $EC > {}\nexit $EC\n", exports,
                     command, quote(outputPath), quote(exitCodePath));
}

// Gives -1 for a file that is missing, blank, not numeric or beyond int, which the caller takes as
// no status. "  12 \n" gives 12: the leading blanks are skipped and stoi stops after the digits.
int readExitCode(const std::string& path) {
  std::ifstream file(path);
  if (!file) return -1;
  std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const size_t start = content.find_first_not_of(" \t\r\n\v\f");
  if (start == std::string::npos) return -1;
  try {
    size_t used = 0;
    const int value = std::stoi(content.substr(start), &used);
    return value;
  } catch (const std::exception&) {
    return -1;
  }
}

void tailOutputFile(const CancelToken& stop, const std::string& path,
                    const std::shared_ptr<OutputSink>& out) {
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;

  std::string pending;
  const auto forward = [&](std::string line) {
    if (out) out->Write(withoutCarriageReturn(std::move(line)) + "\n");
  };
  // Forwards every complete line in `pending`; lines longer than the limit go in pieces.
  const auto forwardCompleteLines = [&] {
    size_t begin = 0;
    while (true) {
      const size_t newline = pending.find('\n', begin);
      if (newline == std::string::npos) {
        // Reached when no newline has arrived yet: 150000 such bytes go out as two pieces of
        // 65536, each given a newline, and 18928 bytes wait for the next round.
        if (pending.size() - begin >= kMaxLine) {
          forward(pending.substr(begin, kMaxLine));
          begin += kMaxLine;
          continue;
        }
        break;
      }
      forward(pending.substr(begin, newline - begin));
      begin = newline + 1;
    }
    pending.erase(0, begin);
  };
  const auto readAvailable = [&] {
    char buffer[65536];
    ssize_t count;
    // At the present end of the file read returns 0 and keeps the offset, so the next round
    // continues with what was appended since.
    while ((count = ::read(fd, buffer, sizeof buffer)) > 0) {
      pending.append(buffer, static_cast<size_t>(count));
    }
  };

  while (true) {
    readAvailable();
    forwardCompleteLines();
    if (stop.cancelled()) break;
    stop.sleepFor(std::chrono::milliseconds(200));
  }
  // Picks up what was written between the last read and the cancel; without it the end of the
  // output could be lost.
  readAvailable();
  forwardCompleteLines();
  if (!pending.empty()) forward(std::move(pending));
  ::close(fd);
}

Result<ExecResult> ShellExecutor::executePrivileged(const CancelToken& token,
                                                    const std::string& command,
                                                    const ExecOpts& opts) {
  if (token.cancelled()) return fail("privileged execution failed", ErrCancelled);
  const std::string exports = buildEnvExports(buildEnvMap(opts.Env), opts.Env);
  TempFiles files;

  auto script = createTempFile("morvek-priv-", ".sh");
  if (!script) return fail("failed to create temp script", script.error());
  const int scriptFd = script->first;
  files.script = script->second;

  auto output = createTempFile("morvek-priv-out-", ".log");
  if (!output) {
    ::close(scriptFd);
    return fail("failed to create temp output file", output.error());
  }
  ::close(output->first);
  files.output = output->second;
  // The exit-code file is made now, private and empty (read as "no status"), so that
  // nobody else can put one there first in a shared temporary directory.
  const std::string exitCodePath = files.output + ".exit";
  const int exitFd = ::open(exitCodePath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (exitFd < 0) {
    ::close(scriptFd);
    return fail(fmt::format("failed to create temp output file: open {}: {}", exitCodePath,
                            std::strerror(errno)));
  }
  ::close(exitFd);
  // Set only after the open succeeded: O_EXCL fails on an existing file, and the destructor must
  // not unlink one that this call did not make.
  files.exitCode = exitCodePath;

  const std::string text = privilegedScriptText(exports, command, files.output, files.exitCode);
  const bool written =
      ::write(scriptFd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  // Saved here because close can overwrite errno.
  const int writeError = errno;
  const bool closed = ::close(scriptFd) == 0;
  if (!written || !closed) {
    return fail(fmt::format("failed to write temp script: write {}: {}", files.script,
                            std::strerror(written ? errno : writeError)));
  }
  if (::chmod(files.script.c_str(), 0700) != 0) {
    return fail(fmt::format("failed to chmod temp script: chmod {}: {}", files.script,
                            std::strerror(errno)));
  }

  // The follower stops when the caller's token fires or when its thread is asked to stop
  // (the launcher has ended); it is joined before the files go, on every way out.
  const CancelToken followerStop = token.child();
  std::jthread follower(
      [followerStop, path = files.output, out = opts.Stdout](std::stop_token launcherEnded) {
        // If the stop was requested before this line, the callback runs at once in the
        // constructor, so the request is not missed.
        std::stop_callback stopFollowing(launcherEnded, [&] { followerStop.cancel(); });
        tailOutputFile(followerStop, path, out);
      });

  Result<ExitStatus> launcher = host->runPrivilegedScript(token, files.script);

  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const int scriptExitCode = readExitCode(files.exitCode);
  follower.request_stop();
  follower.join();
  // Comes after the join, when the follower can no longer write to the sink.
  if (opts.Stdout) opts.Stdout->End();

  if (!launcher) return fail("privileged execution failed", launcher.error());
  if (launcher->cancelled) return ExecResult{-1};
  // The script's own status wins over the launcher's. When the prompt is cancelled the script
  // never runs, the file stays empty and reads as -1, and the launcher's code, such as 126, is
  // returned.
  if (launcher->signaled || launcher->code != 0) {
    return ExecResult{scriptExitCode != -1 ? scriptExitCode : launcher->exitCode()};
  }
  return ExecResult{scriptExitCode != -1 ? scriptExitCode : 0};
}

}  // namespace morvek::tasks
