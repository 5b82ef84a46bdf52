#include "core/installation.hpp"

#include <utility>

#include "core/bootstrap_fetch.hpp"
#include "core/project_dirs.hpp"
#include "core/project_names.hpp"
#include "core/run_env.hpp"
#include "steprunner/preview.hpp"
#include "support/quote.hpp"

namespace morvek::app {
namespace {

using tasks::fail;
using tasks::quote;

constexpr std::string_view kDevHomeFailure = "could not get development home directory";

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
                       bind<&Installation::RemoveEmptyProjectDir>("RemoveEmptyProjectDir"),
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

Result<void> Installation::RemoveEmptyProjectDir(const std::string& path) {
  const std::string devHome = MORVEK_TRY(settings_.GetDevHomeDir(), kDevHomeFailure);
  return removeIfEmptyInsideDevHome(devHome, path);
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
  MORVEK_TRY(requireNewProjectDir(projectDir));
  // Nothing is created before the file has been downloaded and has parsed.
  auto [yamlContent, preview] = MORVEK_TRY(fetchAndPreview(found));
  MORVEK_TRY(createProjectDir(projectDir));
  remember(projectDir, std::move(yamlContent));
  return previewFor(projectDir, std::move(preview));
}

Result<InstallPreview> Installation::PrepareExistingProject(int64_t templateID,
                                                            const std::string& dir) {
  MORVEK_TRY(requireExistingDir(dir));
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
    // A run started now would not be cancelled, and the closing window would wait for it.
    if (closing_) return fail("the program is closing");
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

    auto started = runThread_.start([this, token, prepared = std::move(prepared),
                                     env = std::move(env)] { run(token, prepared, env); });
    if (!started) {
      abandon();
      return started;
    }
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

void Installation::beginClose() {
  std::lock_guard guard(mu_);
  closing_ = true;
  if (cancel_) cancel_->cancel();
}

void Installation::finishClose() {
  runThread_.close();
}

void Installation::stopForClose() {
  beginClose();
  finishClose();
}

void Installation::run(const tasks::CancelToken& token, const Prepared& prepared,
                       const TextMap& env) {
  runAndReport(shared_, token,
               {.yamlContent = prepared.yamlContent,
                .workDir = prepared.dir,
                .env = env,
                .killTracked = true},
               {.area = "install", .what = "installation"});
  std::lock_guard guard(mu_);
  active_ = false;
  cancel_.reset();
}

}  // namespace morvek::app
