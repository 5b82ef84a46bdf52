#include "executor/process.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>

#include "model/base_names.hpp"
#include "support/environment.hpp"
#include "support/filesystem.hpp"
#include "support/path_lookup.hpp"

namespace morvek::tasks {
namespace {

// Owns a file descriptor until released.
class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    reset(other.release());
    return *this;
  }
  ~UniqueFd() { reset(); }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

struct Pipe {
  UniqueFd read;
  UniqueFd write;
};

// A command that prints fast fills a pipe of Linux's default 64 KiB at once and waits for
// the copier to empty it; with room for 256 KiB both sides stop and wake a quarter as often,
// and each write to a sink brings more lines at once. (Pipes are not made larger: each one's
// room counts against the user's share of pipe memory.) A read takes all that a full pipe
// holds: one that took less would cut a line that the command wrote whole, and a sink
// reports each write's unfinished end as a line of its own.
constexpr int kOutputPipeBytes = 256 * 1024;
constexpr size_t kOutputReadBytes = kOutputPipeBytes;

// Asks for room for kOutputPipeBytes in an output pipe; where that cannot be had, the pipe
// keeps what it has.
void enlargeOutputPipe([[maybe_unused]] const UniqueFd& end) {
#if defined(F_SETPIPE_SZ)
  ::fcntl(end.get(), F_SETPIPE_SZ, kOutputPipeBytes);
#endif
}

Result<Pipe> makePipe() {
  int fds[2];
#if defined(__linux__)
  if (::pipe2(fds, O_CLOEXEC) != 0) return fail("pipe: " + errnoText(errno));
#else
  // Without pipe2 the close-on-exec flag follows; a child that another thread spawns in
  // between inherits neither end even so (POSIX_SPAWN_CLOEXEC_DEFAULT, in spawn).
  if (::pipe(fds) != 0) return fail("pipe: " + errnoText(errno));
  ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
  ::fcntl(fds[1], F_SETFD, FD_CLOEXEC);
#endif
  return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

// posix_spawn's attribute and file-action objects, released on every path.
struct SpawnAttributes {
  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;
  SpawnAttributes() {
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_init(&actions);
  }
  ~SpawnAttributes() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
};

std::vector<char*> pointersTo(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  pointers.reserve(texts.size() + 1);
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

ChildProcess::ChildProcess(const SpawnSpec& spec)
    : leadsGroup_(spec.newProcessGroup || spec.newSession),
      stdoutSink_(spec.stdoutSink),
      stderrSink_(spec.stderrSink),
      captureStdout_(spec.captureStdout) {}

Result<std::shared_ptr<ChildProcess>> ChildProcess::spawn(const SpawnSpec& spec) {
  if (!spec.dir.empty()) {
    struct stat info {};
    if (::stat(spec.dir.c_str(), &info) != 0)
      return fail("chdir " + spec.dir + ": " + errnoText(errno));
    if (!S_ISDIR(info.st_mode)) return fail("chdir " + spec.dir + ": " + errnoText(ENOTDIR));
  }

  std::shared_ptr<ChildProcess> child(new ChildProcess(spec));
  const bool pipeStdout = spec.stdoutSink != nullptr || spec.captureStdout != nullptr;
  const bool pipeStderr = spec.stderrSink != nullptr;
  Pipe in, out, err;
  if (spec.stdinText) {
    auto made = makePipe();
    if (!made) return fail(made.error());
    in = std::move(*made);
  }
  if (pipeStdout) {
    auto made = makePipe();
    if (!made) return fail(made.error());
    out = std::move(*made);
    enlargeOutputPipe(out.read);
  }
  if (pipeStderr) {
    auto made = makePipe();
    if (!made) return fail(made.error());
    err = std::move(*made);
    enlargeOutputPipe(err.read);
  }

  SpawnAttributes spawn;
  if (spec.stdinText) {
    posix_spawn_file_actions_adddup2(&spawn.actions, in.read.get(), STDIN_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&spawn.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  if (pipeStdout) {
    posix_spawn_file_actions_adddup2(&spawn.actions, out.write.get(), STDOUT_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&spawn.actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  }
  if (pipeStderr) {
    posix_spawn_file_actions_adddup2(&spawn.actions, err.write.get(), STDERR_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&spawn.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  }
  if (!spec.dir.empty()) posix_spawn_file_actions_addchdir_np(&spawn.actions, spec.dir.c_str());
#if defined(__linux__)
  // Nothing but the three streams reaches the child, not even a descriptor that other code of
  // this process made without close-on-exec (or is about to mark so): a command that runs on,
  // a server above all, would keep it open. (On darwin POSIX_SPAWN_CLOEXEC_DEFAULT, below.)
  posix_spawn_file_actions_addclosefrom_np(&spawn.actions, STDERR_FILENO + 1);
#endif

  // Default dispositions (SIGPIPE above all) and an empty mask, whatever this thread has.
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&spawn.attr, &all);
  posix_spawnattr_setsigmask(&spawn.attr, &none);
#if defined(__APPLE__)
  // Only the descriptors the file actions above name (0, 1 and 2) reach the child: one that
  // another thread made and has not yet marked close-on-exec stays out too.
  flags |= POSIX_SPAWN_CLOEXEC_DEFAULT;
#endif
  if (spec.newSession) {
    flags |= POSIX_SPAWN_SETSID;
  } else if (spec.newProcessGroup) {
    flags |= POSIX_SPAWN_SETPGROUP;
    posix_spawnattr_setpgroup(&spawn.attr, 0);
  }
  posix_spawnattr_setflags(&spawn.attr, flags);

  std::vector<std::string> argvTexts{spec.program};
  argvTexts.insert(argvTexts.end(), spec.args.begin(), spec.args.end());
  std::vector<char*> argv = pointersTo(argvTexts);
  // A copy of the environment, and the program looked up on PATH here: posix_spawnp would
  // read both from the process while another thread may be changing PATH.
  std::vector<std::string> envTexts = spec.env ? *spec.env : environment::snapshot();
  std::vector<char*> envp = pointersTo(envTexts);
  std::string program = spec.program;
  if (program.find('/') == std::string::npos) {
    program = lookPath(spec.program);
    if (program.empty()) {
      return fail(fmt::format("fork/exec {}: {}", spec.program, errnoText(ENOENT)));
    }
  }

  pid_t pid = -1;
  const int error =
      posix_spawn(&pid, program.c_str(), &spawn.actions, &spawn.attr, argv.data(), envp.data());
  if (error != 0) return fail(fmt::format("fork/exec {}: {}", spec.program, errnoText(error)));

  child->pid_ = pid;
  if (spec.foregroundTerminal && spec.newProcessGroup) {
    child->terminal_ = ForegroundTerminal::lendTo(pid);
  }
  if (spec.stdinText) {
    // Texts given this way are short: they fit in the pipe, so the write never blocks long.
    in.read.reset();
    const std::string& text = *spec.stdinText;
    size_t written = 0;
    while (written < text.size()) {
      const ssize_t count = ::write(in.write.get(), text.data() + written, text.size() - written);
      if (count < 0 && errno == EINTR) continue;
      if (count <= 0) break;
      written += static_cast<size_t>(count);
    }
    in.write.reset();
  }
  child->stdoutPipe_ = out.read.release();
  child->stderrPipe_ = err.read.release();
  // The write ends close here (with `out` and `err`), so only the child holds them.
  if (child->stdoutPipe_ >= 0 || child->stderrPipe_ >= 0) {
    if (auto wake = makePipe()) {
      child->wakeFd_ = wake->read.release();
      child->wakeWriteFd_ = wake->write.release();
      ::fcntl(child->wakeWriteFd_, F_SETFL, O_NONBLOCK);
    }
    child->copier_ = std::jthread([raw = child.get()] { raw->copyOutput(); });
  } else {
    child->outputDone_ = true;
  }
  return child;
}

Result<std::shared_ptr<ChildProcess>> ChildProcess::start(const SpawnSpec& spec,
                                                          const CancelToken& token,
                                                          Duration killGrace) {
  if (token.cancelled()) return fail(ErrCancelled);
  std::shared_ptr<ChildProcess> child = MORVEK_TRY(spawn(spec));
  child->bindTo(token, killGrace);
  return child;
}

ChildProcess::~ChildProcess() {
  // Once the link is gone no stop() can come from the token, and the terminator ends
  // within its grace.
  cancelLink_.reset();
  std::jthread terminator;
  {
    std::lock_guard guard(terminatorMutex_);
    terminator = std::move(terminator_);
  }
  if (terminator.joinable()) terminator.join();
  stopCopying();
  if (copier_.joinable()) copier_.join();
  if (wakeFd_ >= 0) ::close(wakeFd_);
  if (wakeWriteFd_ >= 0) ::close(wakeWriteFd_);
}

void ChildProcess::copyOutput() {
  std::vector<char> buffer(kOutputReadBytes);
  while (stdoutPipe_ >= 0 || stderrPipe_ >= 0) {
    std::array<pollfd, 3> fds{};
    fds[0] = {stdoutPipe_, POLLIN, 0};
    fds[1] = {stderrPipe_, POLLIN, 0};
    fds[2] = {wakeFd_, POLLIN, 0};
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[2].revents != 0) break;  // abandoned
    for (int stream = 0; stream < 2; ++stream) {
      int& fd = stream == 0 ? stdoutPipe_ : stderrPipe_;
      if (fd < 0 || fds[stream].revents == 0) continue;
      const ssize_t count = ::read(fd, buffer.data(), buffer.size());
      if (count < 0 && errno == EINTR) continue;
      if (count <= 0) {
        ::close(fd);
        fd = -1;
        continue;
      }
      const std::string_view chunk(buffer.data(), static_cast<size_t>(count));
      if (stream == 0) {
        if (captureStdout_ != nullptr) captureStdout_->append(chunk);
        if (stdoutSink_) stdoutSink_->Write(chunk);
      } else if (stderrSink_) {
        stderrSink_->Write(chunk);
      }
    }
  }
  for (int* fd : {&stdoutPipe_, &stderrPipe_}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
  // A sink may hold the end of the output back between writes: it goes out before anyone
  // learns that the output is done.
  if (stdoutSink_) stdoutSink_->End();
  if (stderrSink_) stderrSink_->End();
  std::lock_guard guard(mutex_);
  outputDone_ = true;
  changed_.notify_all();
}

void ChildProcess::stopCopying() {
  if (wakeWriteFd_ >= 0) {
    const char wake = 1;
    [[maybe_unused]] ssize_t written = ::write(wakeWriteFd_, &wake, 1);
  }
}

void ChildProcess::bindTo(const CancelToken& token, Duration killGrace) {
  boundToken_ = token;
  cancelLink_.emplace(token.stopToken(),
                      std::function<void()>([this, killGrace] { stop(killGrace); }));
}

void ChildProcess::stop(Duration killGrace) {
  // Called on the cancelling thread: the slow part runs on the terminator.
  std::lock_guard guard(terminatorMutex_);
  if (terminator_.joinable()) return;
  terminator_ = std::jthread([this, killGrace] { terminate(killGrace); });
}

void ChildProcess::terminate(Duration killGrace) {
  {
    std::lock_guard guard(mutex_);
    if (finished_) return;
    if (!reaped_) cancelled_ = true;
    abandonOutputAt_ = CancelToken::Clock::now() + killGrace + std::chrono::seconds(1);
    changed_.notify_all();
  }
  signalGroup(SIGTERM);
  // The grace ends early once nothing is left to kill: for a group, when it has no
  // members (the leader may be gone while what it started lives on).
  const auto graceEnd = CancelToken::Clock::now() + killGrace;
  std::unique_lock lock(mutex_);
  while (CancelToken::Clock::now() < graceEnd) {
    const bool gone = leadsGroup_ ? ::kill(-pid_, 0) != 0 : finished_;
    if (gone) return;
    changed_.wait_for(lock, std::chrono::milliseconds(50));
  }
  lock.unlock();
  signalGroup(SIGKILL);
}

void ChildProcess::signalGroup(int signal) {
  std::lock_guard guard(mutex_);
  // A process group's id stays reserved while the group has members, so the group can be
  // signalled even after its leader was reaped; a lone process only until it is reaped.
  if (!leadsGroup_ && reaped_) return;
  ::kill(leadsGroup_ ? -pid_ : pid_, signal);
}

Result<ExitStatus> ChildProcess::wait() {
  int status = 0;
  pid_t result;
  while (true) {
    // With the terminal lent, a stop from the keyboard is the caller's to act on.
    result = ::waitpid(pid_, &status, terminal_ ? WUNTRACED : 0);
    if (result < 0 && errno == EINTR) continue;
    if (result > 0 && WIFSTOPPED(status)) {
      if (WSTOPSIG(status) == SIGTSTP) terminal_->suspendWithCommand();
      continue;
    }
    break;
  }
  const int waitError = errno;
  // Killed (by Ctrl-C above all): the terminal comes back before what is left of the group
  // is waited for, as that may take until the cancel has stopped it.
  if (terminal_ && result > 0 && WIFSIGNALED(status)) {
    terminal_->commandKilled();
    if (ForegroundTerminal::isKeyboardInterrupt(WTERMSIG(status))) {
      if (boundToken_) boundToken_->cancel();
      ::kill(::getpid(), WTERMSIG(status));
    }
  }
  Result<ExitStatus> outcome = finishWait(result, status, waitError);
  terminal_.reset();
  return outcome;
}

std::optional<Result<ExitStatus>> ChildProcess::waitUnlessStopped(std::stop_token stop) {
  // Polled, since a blocking waitpid cannot be woken: quickly at first, for the programs
  // that hand their work on and exit, then every half second.
  std::mutex sleepMutex;
  std::condition_variable_any sleeper;
  Duration interval = std::chrono::milliseconds(5);
  while (true) {
    int status = 0;
    const pid_t result = ::waitpid(pid_, &status, WNOHANG);
    if (result != 0 && !(result < 0 && errno == EINTR)) return finishWait(result, status, errno);
    std::unique_lock lock(sleepMutex);
    sleeper.wait_for(lock, stop, interval, [] { return false; });
    if (stop.stop_requested()) return std::nullopt;
    interval = std::min<Duration>(interval * 2, std::chrono::milliseconds(500));
  }
}

Result<ExitStatus> ChildProcess::finishWait(pid_t result, int status, int waitError) {
  std::unique_lock lock(mutex_);
  reaped_ = true;
  while (!outputDone_) {
    if (abandonOutputAt_) {
      if (changed_.wait_until(lock, *abandonOutputAt_, [&] { return outputDone_; })) break;
      stopCopying();
      changed_.wait(lock, [&] { return outputDone_; });
    } else {
      changed_.wait(lock);
    }
  }
  finished_ = true;
  const bool cancelled = cancelled_;
  changed_.notify_all();
  lock.unlock();
  if (copier_.joinable()) copier_.join();

  if (result < 0) return fail("wait: " + errnoText(waitError));
  if (WIFSIGNALED(status)) return ExitStatus{true, WTERMSIG(status), cancelled};
  return ExitStatus{false, WEXITSTATUS(status), cancelled};
}

Result<ExitStatus> runProcess(const SpawnSpec& spec, const CancelToken& token, Duration killGrace) {
  std::shared_ptr<ChildProcess> child = MORVEK_TRY(ChildProcess::start(spec, token, killGrace));
  return child->wait();
}

std::vector<std::string> currentEnvironment() {
  return environment::snapshot();
}

}  // namespace morvek::tasks
