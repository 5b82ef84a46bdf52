#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "core/app.hpp"

namespace morvek::app {

// Calls from the page, by name, onto the App's operation table. Arguments are decoded
// strictly before an operation runs (the right count, integers as JSON integers, texts as
// JSON strings); results are encoded as JSON; a failing operation's message text is the
// rejection, unchanged.
class Bridge {
 public:
  explicit Bridge(std::shared_ptr<App> app);
  // A call waits until start-up has built the App.
  explicit Bridge(AppFuture app);

  Outcome call(const std::string& method, const nlohmann::json& args) const;

  // The reply every transport sends for an outcome: {"ok": true, "result": ...} or
  // {"ok": false, "error": TEXT}, as compact JSON text (invalid UTF-8 replaced).
  static std::string replyText(const Outcome& outcome);

 private:
  AppFuture app_;
};

}  // namespace morvek::app
