#pragma once

#include <future>
#include <memory>

#include "core/account.hpp"
#include "core/catalogue.hpp"
#include "core/cowork.hpp"
#include "core/feedback.hpp"
#include "core/installation.hpp"
#include "core/openwith.hpp"
#include "core/operation.hpp"
#include "core/processes.hpp"
#include "core/settings.hpp"
#include "core/shared_pieces.hpp"

namespace morvek::app {

// The one application object. It owns the shared pieces (store, platform client,
// executor with its process tracker, window) and one member per concern; each concern
// registers the operations the page may call. Operations may run on threads of their own
// at the same time: each concern guards its own state.
class App {
 public:
  App(std::shared_ptr<Database> db, std::shared_ptr<AuthClient> auth,
      std::shared_ptr<tasks::ShellExecutor> executor, AppOptions options = {});
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Hooks of the window shell.
  void startup(Window* window);
  bool beforeClose();

  const OperationTable& operations() const { return operations_; }

  const std::shared_ptr<tasks::ShellExecutor>& executor() const { return shared_.executor; }
  const std::shared_ptr<Database>& database() const { return shared_.db; }

  // The concerns themselves, for callers in the same process (their suites) that use the
  // typed operations rather than the page's table.
  Settings& settings() { return settings_; }
  Catalogue& catalogue() { return catalogue_; }
  Account& account() { return account_; }
  Feedback& feedback() { return feedback_; }
  Installation& installation() { return installation_; }
  OpenWith& openWith() { return openWith_; }
  Cowork& cowork() { return cowork_; }
  Processes& processes() { return processes_; }

 private:
  SharedPieces shared_;
  Settings settings_{shared_};
  Catalogue catalogue_{shared_};
  Account account_{shared_};
  Feedback feedback_{shared_, account_};
  Installation installation_{shared_, settings_, account_};
  OpenWith openWith_{shared_, account_};
  Cowork cowork_{shared_, settings_, account_};
  Processes processes_{shared_};
  OperationTable operations_;
};

// The App while start-up still builds it: a window can open, and its page load, before the
// App exists; whoever needs the App waits for it here.
using AppFuture = std::shared_future<std::shared_ptr<App>>;

// An App that exists already, as an AppFuture.
AppFuture readyApp(std::shared_ptr<App> app);

}  // namespace morvek::app
