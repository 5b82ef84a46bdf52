#include "core/installation.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <utility>

#include "core/bootstrap_fetch.hpp"
#include "core/project_dirs.hpp"
#include "core/project_names.hpp"
#include "core/run_env.hpp"
#include "log/log.hpp"
#include "output/ghactions.hpp"
#include "output/multi.hpp"
#include "steprunner/preview.hpp"
#include "steprunner/run.hpp"
#include "support/quote.hpp"

namespace morvek::app {
namespace {

using tasks::fail;
using tasks::quote;

constexpr std::string_view kDevHomeFailure = "could not get development home directory";

// One run's events to the window, in the order they are reported, closed by
// "install:complete". A background process of the run may go on writing after the run:
// its lines still reach the console log but no longer the page, for which the run is over.
class RunEvents {
 public:
  explicit RunEvents(const std::atomic<Window*>& window) : window_(window) {}

  void step(const tasks::StepEvent& event) {
    std::lock_guard guard(mutex_);
    if (closed_) return;
    send("install:step-event", event);
  }
  void complete(const InstallCompleteEvent& event) {
    std::lock_guard guard(mutex_);
    closed_ = true;
    send("install:complete", event);
  }

 private:
  template <typename Record>
  void send(const std::string& name, const Record& record) {
    if (Window* window = window_.load()) window->emit(name, nlohmann::ordered_json(record));
  }

  const std::atomic<Window*>& window_;
  std::mutex mutex_;  // guards closed_; held while sending, which keeps the report order
  bool closed_ = false;
};

// The last element of a path, as a project's name: trailing slashes do not count.
std::string lastPathElement(const std::string& path) {
  const size_t end = path.find_last_not_of('/');
  if (end == std::string::npos) return path.empty() ? "." : "/";
  const size_t slash = path.rfind('/', end);
  return path.substr(slash == std::string::npos ? 0 : slash + 1,
                     slash == std::string::npos ? end + 1 : end - slash);
}

// The template's bootstrap file, downloaded, and its preview.
Result<std::pair<std::string, tasks::PreviewResult>> fetchAndPreview(const Template& found) {
  std::string yamlContent = MORVEK_TRY(fetchBootstrapYAML(found.BootstrapURL));
  tasks::PreviewResult preview =
      MORVEK_TRY(tasks::steprunner::PreviewString(yamlContent), "failed to parse bootstrap YAML");
  return std::pair(std::move(yamlContent), std::move(preview));
}

InstallPreview previewFor(std::string projectDir, tasks::PreviewResult preview) {
  return {.ProjectDir = std::move(projectDir),
          .EnvVars = std::move(preview.EnvVars),
          .Steps = std::move(preview.StepSummaries)};
}

}  // namespace

Installation::~Installation() {
  stopForClose();
}

void Installation::registerOperations(OperationTable& table) {
  table.add(*this, {
                       bind<&Installation::CheckProjectDir>("CheckProjectDir"),
                       bind<&Installation::RemoveProjectDir>("RemoveProjectDir"),
                       bind<&Installation::PrepareInstallation>("PrepareInstallation"),
                       bind<&Installation::PrepareExistingProject>("PrepareExistingProject"),
                       bind<&Installation::StartInstallation>("StartInstallation"),
                       bind<&Installation::CancelInstallation>("CancelInstallation"),
                   });
}

Result<CheckDirResult> Installation::CheckProjectDir(const std::string& name) {
  const std::string trimmed = MORVEK_TRY(validateProjectName(name));
  const std::string devHome = MORVEK_TRY(settings_.GetDevHomeDir(), kDevHomeFailure);
  return inspectProjectDir(projectDirPath(devHome, trimmed));
}

Result<void> Installation::RemoveProjectDir(const std::string& path) {
  const std::string devHome = MORVEK_TRY(settings_.GetDevHomeDir(), kDevHomeFailure);
  return removeInsideDevHome(devHome, path);
}

void Installation::remember(std::string dir, std::string yamlContent) {
  std::lock_guard guard(mu_);
  prepared_ = {.dir = std::move(dir), .yamlContent = std::move(yamlContent)};
}

Result<InstallPreview> Installation::PrepareInstallation(int64_t templateID,
                                                         const std::string& projectName) {
  const std::string name = MORVEK_TRY(validateProjectName(projectName));
  const Template found = MORVEK_TRY(shared_.db->GetTemplateByID(templateID), "template not found");
  if (found.BootstrapURL.empty()) {
    return fail("template " + quote(found.Name) + " has no bootstrap URL configured");
  }
  const std::string devHome = MORVEK_TRY(settings_.GetDevHomeDir(), kDevHomeFailure);
  MORVEK_TRY(makeDirectories(devHome), "could not create development home directory");
  const std::string projectDir = projectDirPath(devHome, name);
  if (struct stat info{}; ::stat(projectDir.c_str(), &info) == 0) {
    return fail("directory " + quote(projectDir) +
                " already exists \u2014 choose a different project name");
  }
  // Nothing is created before the file has been downloaded and has parsed.
  auto [yamlContent, preview] = MORVEK_TRY(fetchAndPreview(found));
  if (::mkdir(projectDir.c_str(), 0755) != 0) {
    return fail(fmt::format("could not create project directory: mkdir {}: {}", projectDir,
                            std::strerror(errno)));
  }
  remember(projectDir, std::move(yamlContent));
  return previewFor(projectDir, std::move(preview));
}

Result<InstallPreview> Installation::PrepareExistingProject(int64_t templateID,
                                                            const std::string& dir) {
  if (struct stat info{}; ::stat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    return fail("directory " + quote(dir) + " does not exist");
  }
  const Template found = MORVEK_TRY(shared_.db->GetTemplateByID(templateID), "template not found");
  if (found.BootstrapURL.empty()) {
    return fail("template " + quote(found.Name) + " has no bootstrap URL configured");
  }
  auto [yamlContent, preview] = MORVEK_TRY(fetchAndPreview(found));
  // Kept as given: the page names the folder it chose.
  remember(dir, std::move(yamlContent));
  return previewFor(dir, std::move(preview));
}

Result<void> Installation::StartInstallation(const TextMap& values) {
  tasks::CancelToken token;
  Prepared prepared;
  {
    std::lock_guard guard(mu_);
    if (active_) return fail("an installation is already in progress");
    if (prepared_.yamlContent.empty()) {
      return fail("no installation has been prepared \u2014 call PrepareInstallation first");
    }
    active_ = true;
    cancel_ = token;
    prepared = prepared_;
  }
  // Until its thread has the run, a failure here ends it.
  const auto abandon = [this] {
    std::lock_guard guard(mu_);
    active_ = false;
    cancel_.reset();
  };
  try {
    // Outside the lock: this may ask the platform for an API token.
    TextMap env = values;
    for (auto& [name, value] : getBuiltInEnvVars(shared_, account_)) env.try_emplace(name, value);

    std::lock_guard threadGuard(runThreadMutex_);
    if (closing_) {
      // The window may be gone already: no run starts that would report to it.
      abandon();
      return fail("the program is closing");
    }
    // The previous run has ended (it cleared active_); its thread is at most returning.
    if (runThread_.joinable()) runThread_.join();
    runThread_ = std::jthread([this, token, prepared = std::move(prepared), env = std::move(env)] {
      run(token, prepared, env);
    });
  } catch (...) {
    abandon();
    throw;
  }
  return {};
}

Result<void> Installation::CancelInstallation() {
  std::lock_guard guard(mu_);
  if (!active_ || !cancel_) return fail("no installation is currently running");
  cancel_->cancel();
  return {};
}

void Installation::stopForClose() {
  {
    std::lock_guard guard(mu_);
    if (cancel_) cancel_->cancel();
  }
  std::lock_guard threadGuard(runThreadMutex_);
  closing_ = true;
  if (runThread_.joinable()) runThread_.join();
}

void Installation::run(const tasks::CancelToken& token, const Prepared& prepared,
                       const TextMap& env) {
  auto events = std::make_shared<RunEvents>(shared_.window);
  try {
    events->complete(runToCompletion(
        token, prepared, env, [events](const tasks::StepEvent& event) { events->step(event); }));
  } catch (const std::exception& error) {
    // Nothing in a run is expected to throw; should something, the page still learns that
    // the run is over.
    log::Error("installation ended unexpectedly", {{"error", error.what()}});
    events->complete({.Error = std::string("installation ended unexpectedly: ") + error.what()});
  }
  std::lock_guard guard(mu_);
  active_ = false;
  cancel_.reset();
}

InstallCompleteEvent Installation::runToCompletion(
    const tasks::CancelToken& token, const Prepared& prepared, const TextMap& env,
    tasks::CallbackFormatter::EventFunc onStepEvent) {
  auto sink = tasks::NewMultiFormatter(tasks::NewGHActionsFormatter(std::cout),
                                       tasks::NewCallbackFormatter(std::move(onStepEvent)));
  namespace steprunner = tasks::steprunner;
  auto result =
      steprunner::RunString(token, prepared.yamlContent,
                            {steprunner::WithFormatter(sink), steprunner::WithWorkDir(prepared.dir),
                             steprunner::WithEnv(env), steprunner::WithExecutor(shared_.executor),
                             steprunner::WithKillTracked()});
  if (!result) return {.Error = result.error().message()};
  InstallCompleteEvent complete{.Success = result->Success,
                                .Steps = std::move(result->Steps),
                                .Duration = runDurationText(result->Duration)};
  if (complete.Success) {
    // The project is installed whether or not the list of recent projects takes it.
    (void)shared_.db->AddRecentProject(prepared.dir, lastPathElement(prepared.dir));
  }
  return complete;
}

}  // namespace morvek::app
