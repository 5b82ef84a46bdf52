/*
 * Checks and removes project folders, and turns a template's bootstrap file into a run on a thread
 * of its own. Both prepare methods download and preview the file, then store its text with the
 * folder in prepared_, under mu_. StartInstallation copies that pair into a TaskRun, so a later
 * prepare cannot change a run that has already started. Storing comes after every step that can
 * fail, so a failed prepare leaves the earlier preparation in place.
 */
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

using base::fail;
using base::quote;

// Context that MORVEK_TRY puts before the underlying error; shared so that the three folder
// methods report an unreadable setting in the same words.
constexpr std::string_view kDevHomeFailure = "could not get development home directory";

// The template's bootstrap file, downloaded, and its preview.
Result<std::pair<std::string, tasks::PreviewResult>> fetchAndPreview(const Template& found) {
  std::string yamlContent = MORVEK_TRY(fetchBootstrapYAML(found.BootstrapURL));
  // Parsing doubles as the check of the download: text that fails here is never remembered, so it
  // cannot be started.
  tasks::PreviewResult preview =
      MORVEK_TRY(tasks::steprunner::PreviewString(yamlContent), "failed to parse bootstrap YAML");
  // The text is moved only now, because the preview above still had to read it.
  return std::pair(std::move(yamlContent), std::move(preview));
}

// Only a template with a bootstrap file can be installed this way.
Result<void> requireBootstrapURL(const Template& found) {
  // Checked before any download, so the user sees which template is at fault instead of a fetch
  // error for an empty address.
  if (found.BootstrapURL.empty()) {
    return fail("template " + quote(found.Name) + " has no bootstrap URL configured");
  }
  return {};
}

InstallPreview previewFor(std::string projectDir, tasks::PreviewResult preview) {
  return {.ProjectDir = std::move(projectDir),
          .EnvVars = std::move(preview.EnvVars),
          .Steps = std::move(preview.StepSummaries)};
}

}  // namespace

// The strings are the names the operations are called by, so renaming a method must leave them
// alone unless the callers change too. The two closing methods are not in the table.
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

// The trimmed name is what gets inspected: " probe " looks at the folder "probe" in the
// development home, the same one a prepare would create.
Result<CheckDirResult> Installation::CheckProjectDir(const std::string& name) {
  const std::string trimmed = MORVEK_TRY(validateProjectName(name));
  const std::string devHome = MORVEK_TRY(settings_.GetDevHomeDir(), kDevHomeFailure);
  return inspectProjectDir(projectDirPath(devHome, trimmed));
}

Result<void> Installation::RemoveProjectDir(const std::string& path) {
  const std::string devHome = MORVEK_TRY(settings_.GetDevHomeDir(), kDevHomeFailure);
  return removeInsideDevHome(devHome, path);
}

// A folder that holds something is left as it is and still counts as success, so success does not
// mean the folder is gone.
Result<void> Installation::RemoveEmptyProjectDir(const std::string& path) {
  const std::string devHome = MORVEK_TRY(settings_.GetDevHomeDir(), kDevHomeFailure);
  return removeIfEmptyInsideDevHome(devHome, path);
}

// Both fields change under one lock, so a start on another thread never pairs one prepare's folder
// with another's file.
void Installation::remember(std::string dir, std::string yamlContent) {
  std::lock_guard guard(mu_);
  prepared_ = {.dir = std::move(dir), .yamlContent = std::move(yamlContent)};
}

Result<InstallPreview> Installation::PrepareInstallation(int64_t templateID,
                                                         const std::string& projectName) {
  // Filled by the callback below, which can return only success or an error; the text and preview
  // are needed after the folder exists.
  std::pair<std::string, tasks::PreviewResult> fetched;
  const NewProject project = MORVEK_TRY(prepareNewProjectDir(
      *shared_.db, settings_, templateID, projectName,
      {.acceptTemplate = requireBootstrapURL,
       // Nothing is created before the file has been downloaded and has parsed.
       .beforeCreate = [&fetched](const Template& found) -> Result<void> {
         fetched = MORVEK_TRY(fetchAndPreview(found));
         return {};
       }}));
  // `project` is const, so its folder is copied here and still available for the preview below.
  remember(project.dir, std::move(fetched.first));
  return previewFor(project.dir, std::move(fetched.second));
}

Result<InstallPreview> Installation::PrepareExistingProject(int64_t templateID,
                                                            const std::string& dir) {
  // Comes before the lookup and the download, so a wrong folder costs no request.
  MORVEK_TRY(requireExistingDir(dir));
  const Template found = MORVEK_TRY(shared_.db->GetTemplateByID(templateID), "template not found");
  MORVEK_TRY(requireBootstrapURL(found));
  auto [yamlContent, preview] = MORVEK_TRY(fetchAndPreview(found));
  // Kept as given: the page names the folder it chose.
  remember(dir, std::move(yamlContent));
  return previewFor(dir, std::move(preview));
}

Result<TaskRun> Installation::preparedRun() {
  std::lock_guard guard(mu_);
  // The text alone decides; the folder is not looked at.
  if (prepared_.yamlContent.empty()) {
    return fail("no installation has been prepared \u2014 call PrepareInstallation first");
  }
  // Copied, not moved out: the same preparation can be started again after this run ends.
  return TaskRun{
      .yamlContent = prepared_.yamlContent, .workDir = prepared_.dir, .killTracked = true};
}

Result<void> Installation::StartInstallation(const TextMap& values) {
  // The builder captures by reference, so it has to be called before start returns. The task it
  // hands back owns its TaskRun and can outlive this call. An error from the builder, such as
  // nothing being prepared, means no run.
  return runThread_.start("an installation is already in progress",
                          [&]() -> Result<RunThread::Task> {
                            TaskRun run = MORVEK_TRY(preparedRun());
                            // The page's values win over the built-in ones, which may ask the
                            // platform for an API token.
                            run.env = values;
                            // try_emplace leaves an existing name alone: if the page sent
                            // MORVEK_API_TOKEN, the built-in value for it is ignored.
                            for (auto& [name, value] : getBuiltInEnvVars(shared_, account_)) {
                              run.env.try_emplace(name, value);
                            }
                            return [this, run = std::move(run)](const base::CancelToken& token) {
                              return runAndReport(shared_, token, run, kInstallReporting);
                            };
                          });
}

Result<void> Installation::CancelInstallation() {
  return runThread_.cancel("no installation is currently running");
}

}  // namespace morvek::app
