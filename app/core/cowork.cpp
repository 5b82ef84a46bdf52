#include "core/cowork.hpp"

#include <sys/stat.h>

#include <utility>

#include "core/cowork_prompt.hpp"
#include "core/cowork_texts.hpp"
#include "core/project_dirs.hpp"
#include "core/project_files.hpp"
#include "core/run_env.hpp"
#include "core/task_run.hpp"
#include "log/log.hpp"
#include "support/text.hpp"

namespace morvek::app {
namespace {

using base::fail;

Result<void> checkClaudeDesktopInstalled(const std::string& path) {
  if (struct stat info{}; ::stat(path.c_str(), &info) != 0) {
    return fail("Claude Desktop is not installed \u2014 install it from " +
                std::string(kClaudeDesktopDownloadURL));
  }
  return {};
}

// Writes the prompt file into the project folder and returns its name.
Result<std::string> writePromptFile(const std::string& projectDir, const std::string& slug,
                                    const std::string& prompt) {
  std::string name = promptFileName(slug);
  MORVEK_TRY(writeFileReplacing(projectDir + "/" + name, prompt, 0644));
  return name;
}

}  // namespace

void Cowork::registerOperations(OperationTable& table) {
  table.add(*this, {
                       bind<&Cowork::PrepareCoworkInstallation>("PrepareCoworkInstallation"),
                       bind<&Cowork::PrepareCoworkExistingProject>("PrepareCoworkExistingProject"),
                       bind<&Cowork::OpenCowork>("OpenCowork"),
                   });
}

Result<CoworkInstallResult> Cowork::PrepareCoworkInstallation(int64_t templateID,
                                                              const std::string& projectName) {
  // The template's bootstrap address is not consulted: any template can be set up this way.
  const NewProject project =
      MORVEK_TRY(prepareNewProjectDir(*shared_.db, settings_, templateID, projectName));
  // A folder made before a failure here stays: the page may use or delete it.
  MORVEK_TRY(writeEnvFile(project.dir));
  return prepared(project.dir, project.found);
}

Result<CoworkInstallResult> Cowork::PrepareCoworkExistingProject(int64_t templateID,
                                                                 const std::string& dir) {
  MORVEK_TRY(requireExistingDir(dir));
  const Template found = MORVEK_TRY(shared_.db->GetTemplateByID(templateID), "template not found");
  MORVEK_TRY(writeEnvFile(dir));
  // Kept as given: the page names the folder it chose.
  return prepared(dir, found);
}

CoworkInstallResult Cowork::prepared(const std::string& projectDir, const Template& found) {
  std::string prompt = fetchCoworkPromptSafe(found.CoworkPromptURL);
  // The folder is ready whether or not the list of recent projects takes it.
  (void)shared_.db->AddRecentProject(projectDir, lastPathElement(projectDir));
  return {.ProjectDir = projectDir, .Prompt = std::move(prompt), .Slug = found.Slug};
}

Result<void> Cowork::writeEnvFile(const std::string& dir) {
  const TextMap builtIns = getBuiltInEnvVars(shared_, account_);
  const std::string path = dir + "/.env";
  const auto existing = MORVEK_TRY(readFileIfAny(path), "could not write .env file");
  MORVEK_TRY(writeFileReplacing(path, envFileContent(existing.value_or(""), builtIns), 0600),
             "could not write .env file");
  return {};
}

std::string Cowork::fetchCoworkPromptSafe(const std::string& url) {
  if (url.empty()) return "";
  auto prompt = fetchCoworkPrompt(url);
  if (!prompt) {
    log::Warn("failed to fetch cowork prompt", {{"url", url}, {"error", prompt.error().message()}});
    return "";
  }
  return std::move(*prompt);
}

Result<void> Cowork::OpenCowork(const std::string& projectDir, const std::string& prompt,
                                const std::string& slug) {
  MORVEK_TRY(checkClaudeDesktopInstalled(shared_.options.claudeDesktopPath));
  std::string link = coworkLink(projectDir);
  if (!prompt.empty()) {
    std::string withPrompt = link + "&q=" + base::queryEscape(prompt);
    if (withPrompt.size() <= kMaxPromptLinkBytes) {
      link = std::move(withPrompt);
    } else if (auto fileName = writePromptFile(projectDir, slug, prompt)) {
      link += "&q=" + base::queryEscape(readPromptFileSentence(*fileName));
    } else {
      // Cowork still opens on the folder, without the prompt.
      log::Warn("failed to write cowork prompt file", {{"error", fileName.error().message()}});
    }
  }
  return openDeepLink(link);
}

Result<void> Cowork::openDeepLink(const std::string& link) {
  // The window hands the link to the system's opener (no shell involved) and logs it
  // should the opener fail to start.
  Window* window = shared_.window.load();
  if (window == nullptr) return fail("failed to open URL: no window to open it from");
  window->openURL(link);
  return {};
}

}  // namespace morvek::app
