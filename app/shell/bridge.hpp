#pragma once

#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/app.hpp"

namespace morvek::app {

// The table of operations the page may call, by name. Arguments are decoded strictly
// before an operation runs (the right count, integers as JSON integers, texts as JSON
// strings); results are encoded as JSON; a failing operation's message text is the
// rejection, unchanged.
class Bridge {
 public:
  explicit Bridge(std::shared_ptr<App> app);

  struct Outcome {
    bool ok = false;
    nlohmann::ordered_json result;  // null for operations without a result
    std::string error;
  };
  Outcome call(const std::string& method, const nlohmann::json& args) const;

  // The reply every transport sends for an outcome: {"ok": true, "result": ...} or
  // {"ok": false, "error": TEXT}, as compact JSON text (invalid UTF-8 replaced).
  static std::string replyText(const Outcome& outcome);

  // Every operation's name, in table order.
  std::vector<std::string> operationNames() const;

  enum class Arg { Text, Integer, TextMap };
  struct Operation {
    std::string name;
    std::vector<Arg> args;
    // Runs with decoded arguments; gives the result, or the rejection text.
    std::function<Outcome(App&, const nlohmann::json& args)> run;
  };

 private:
  std::shared_ptr<App> app_;
  std::vector<Operation> operations_;
  std::map<std::string, const Operation*, std::less<>> byName_;
};

}  // namespace morvek::app
