#include "core/app.hpp"

namespace morvek::app {

App::App(std::shared_ptr<Database> db, std::shared_ptr<AuthClient> auth,
         std::shared_ptr<tasks::ShellExecutor> executor, AppOptions options)
    : shared_{.db = std::move(db),
              .auth = CurrentAuthClient(std::move(auth)),
              .executor = std::move(executor),
              .options = std::move(options)} {
  // The page's table, in this order.
  settings_.registerOperations(operations_);
  catalogue_.registerOperations(operations_);
  account_.registerOperations(operations_);
  feedback_.registerOperations(operations_);
  installation_.registerOperations(operations_);
  openWith_.registerOperations(operations_);
  cowork_.registerOperations(operations_);
  processes_.registerOperations(operations_);
}

void App::startup(Window* window) {
  shared_.window.store(window);
  shared_.runEvents->open(window);
}

AppFuture readyApp(std::shared_ptr<App> app) {
  std::promise<std::shared_ptr<App>> ready;
  ready.set_value(std::move(app));
  return ready.get_future().share();
}

bool App::beforeClose() {
  // A sign-in still waiting for the browser would hold its call thread open.
  account_.cancelSignIns();
  // A running installation or tool run ends before its window does, and before the tracked
  // processes are stopped, so that none it starts meanwhile is left running. Both are told
  // at once, so that closing waits for the slower of them rather than for one after the
  // other; from then on neither starts another.
  openWith_.beginClose();
  installation_.beginClose();
  installation_.finishClose();
  openWith_.finishClose();
  shared_.executor->KillTracked();
  // What the stopped processes still write goes to the console log only: the window is
  // about to go.
  shared_.runEvents->close();
  return false;
}

}  // namespace morvek::app
