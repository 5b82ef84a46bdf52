#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "authclient/auth_client.hpp"
#include "database/database.hpp"
#include "executor/shell_executor.hpp"
#include "shell/window_shell.hpp"
#include "support/cancel.hpp"

namespace morvek::app {

// The state of the template installation run (at most one at a time).
struct installState {
  std::mutex mu;  // guards the fields below
  bool active = false;
  std::optional<tasks::CancelToken> cancel;
  std::string dir;
  std::string yamlContent;
};

// The state of the open-with run (at most one at a time).
struct openWithState {
  std::mutex mu;  // guards the fields below
  bool active = false;
  std::optional<tasks::CancelToken> cancel;
};

// The one application object: its operations are what the page calls. Each operation
// may run on its own thread; every piece of shared state has its own guard.
class App {
 public:
  App(std::shared_ptr<Database> db, std::shared_ptr<AuthClient> auth,
      std::shared_ptr<tasks::ShellExecutor> exec);

  // Hooks of the window shell.
  void startup(WindowShell* shell);
  bool beforeClose();

  // Settings and environment.
  Result<std::string> GetSetting(const std::string& key);
  Result<void> SetSetting(const std::string& key, const std::string& value);
  Result<std::string> GetDevHomeDir();
  Result<void> SetDevHomeDir(const std::string& path);
  Result<std::string> BrowseForDirectory();
  std::map<std::string, std::string> DebugEnv();
  std::string GetAuthServiceURL();
  Result<void> SetAuthServiceURL(const std::string& url);

  // The template catalogue.
  Result<std::vector<Template>> GetTemplates();
  Result<Template> GetTemplate(int64_t id);
  std::string GetTemplateIcon(int64_t id);
  std::string GetTemplateReadme(int64_t id);

  // The current platform client; replaced as a whole by SetAuthServiceURL.
  std::shared_ptr<AuthClient> authClient();
  const std::shared_ptr<tasks::ShellExecutor>& executor() const { return exec; }
  WindowShell* shell() const { return ctx; }

 private:
  WindowShell* ctx = nullptr;  // set once by startup, before any operation runs
  std::shared_ptr<Database> db;
  std::mutex authMutex;  // guards auth
  std::shared_ptr<AuthClient> auth;
  std::shared_ptr<tasks::ShellExecutor> exec;
  installState install;
  openWithState openWith;
};

// An App with a new shell executor (which probes the login shell, up to 5 seconds).
std::shared_ptr<App> NewApp(std::shared_ptr<Database> db, std::shared_ptr<AuthClient> auth);

// The folder chooser's title, used for the development home and for adding a project.
inline constexpr std::string_view kDirectoryChooserTitle = "Select Development Home Directory";

}  // namespace morvek::app
