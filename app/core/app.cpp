#include "core/app.hpp"

#include <algorithm>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "core/template_texts.hpp"
#include "support/environment.hpp"
#include "toolcheck/checker.hpp"

namespace morvek::app {

using tasks::Error;
using tasks::fail;

App::App(std::shared_ptr<Database> db, std::shared_ptr<AuthClient> auth,
         std::shared_ptr<tasks::ShellExecutor> exec)
    : db(std::move(db)), auth(std::move(auth)), exec(std::move(exec)) {}

std::shared_ptr<App> NewApp(std::shared_ptr<Database> db, std::shared_ptr<AuthClient> auth) {
  return std::make_shared<App>(std::move(db), std::move(auth), tasks::NewShellExecutor());
}

void App::startup(WindowShell* shell) {
  ctx = shell;
}

bool App::beforeClose() {
  exec->KillTracked();
  return false;
}

Result<std::string> App::GetSetting(const std::string& key) {
  return db->GetSetting(key);
}

Result<void> App::SetSetting(const std::string& key, const std::string& value) {
  return db->SetSetting(key, value);
}

Result<std::string> App::GetDevHomeDir() {
  auto stored = db->GetSetting("dev_home_dir");
  if (!stored) return stored;
  // {"value": path}, an object of strings; anything else is taken as a plain path.
  const nlohmann::json parsed = nlohmann::json::parse(*stored, nullptr, false);
  if (parsed.is_object() && parsed.contains("value")) {
    const bool allText = std::all_of(parsed.begin(), parsed.end(),
                                     [](const auto& value) { return value.is_string(); });
    if (allText) return parsed["value"].get<std::string>();
  }
  return stored;
}

Result<void> App::SetDevHomeDir(const std::string& path) {
  return db->SetSetting("dev_home_dir", nlohmann::json{{"value", path}}.dump());
}

Result<std::string> App::BrowseForDirectory() {
  if (ctx == nullptr) return fail("no window to show the folder chooser in");
  auto chosen = ctx->chooseDirectory(std::string(kDirectoryChooserTitle));
  if (!chosen) return fail(chosen.error());
  return chosen->value_or("");
}

std::map<std::string, std::string> App::DebugEnv() {
  std::map<std::string, std::string> report;
  report["PATH"] = tasks::environment::get("PATH").value_or("");
  const std::string brew = tasks::lookPath("brew");
  report["brew_path"] =
      brew.empty() ? "NOT FOUND: exec: \"brew\": executable file not found in $PATH" : brew;
  for (const char* tool : {"node", "go", "git", "docker"}) {
    const std::string found = tasks::lookPath(tool);
    report[std::string(tool) + "_path"] = found.empty() ? "NOT FOUND" : found;
  }
  return report;
}

std::shared_ptr<AuthClient> App::authClient() {
  std::lock_guard guard(authMutex);
  return auth;
}

std::string App::GetAuthServiceURL() {
  return authClient()->baseURL();
}

Result<void> App::SetAuthServiceURL(const std::string& url) {
  if (url.empty()) return fail("URL cannot be empty");
  if (auto stored = db->SetSetting("auth_service_url", url); !stored) {
    return fail(Error::wrap(stored.error(), "store URL: " + stored.error().message()));
  }
  auto replacement = NewAuthClient(url);
  std::lock_guard guard(authMutex);
  auth = std::move(replacement);
  return {};
}

Result<std::vector<Template>> App::GetTemplates() {
  return getTemplates(*db);
}
Result<Template> App::GetTemplate(int64_t id) {
  return getTemplate(*db, id);
}
std::string App::GetTemplateIcon(int64_t id) {
  return getTemplateIcon(*db, id);
}
std::string App::GetTemplateReadme(int64_t id) {
  return getTemplateReadme(*db, id);
}

}  // namespace morvek::app
