#include "shell/bridge.hpp"

#include <fmt/format.h>

namespace morvek::app {
namespace {

Outcome rejected(std::string message) {
  return {.ok = false, .error = std::move(message)};
}

std::string kindOf(const nlohmann::json& value) {
  if (value.is_number_integer()) return "an integer";
  if (value.is_number()) return "a number with a fraction";
  if (value.is_string()) return "text";
  if (value.is_boolean()) return "a boolean";
  if (value.is_null()) return "null";
  if (value.is_array()) return "a list";
  return "an object";
}

// Why `value` cannot be decoded as `kind`, or nothing when it can.
std::optional<std::string> mismatch(const nlohmann::json& value, ArgKind kind) {
  switch (kind) {
    case ArgKind::Text:
      if (value.is_string()) return std::nullopt;
      return "text";
    case ArgKind::Integer:
      if (value.is_number_integer() &&
          !(value.is_number_unsigned() &&
            value.get<uint64_t>() > static_cast<uint64_t>(INT64_MAX))) {
        return std::nullopt;
      }
      return "an integer";
    case ArgKind::TextMap:
      if (value.is_object() &&
          std::all_of(value.begin(), value.end(), [](const auto& v) { return v.is_string(); })) {
        return std::nullopt;
      }
      return "an object of texts";
  }
  return "?";
}

}  // namespace

Bridge::Bridge(std::shared_ptr<App> app) : app_(std::move(app)) {}

std::vector<std::string> Bridge::operationNames() const {
  std::vector<std::string> names;
  for (const Operation& operation : app_->operations().all()) names.push_back(operation.name);
  return names;
}

Outcome Bridge::call(const std::string& method, const nlohmann::json& args) const {
  const Operation* found = app_->operations().find(method);
  if (found == nullptr) return rejected(fmt::format("unknown operation {}", method));
  const Operation& operation = *found;
  if (!args.is_array()) return rejected(fmt::format("{}: the arguments must be a list", method));
  if (args.size() != operation.args.size()) {
    return rejected(fmt::format("{} takes {} argument{}, got {}", method, operation.args.size(),
                                operation.args.size() == 1 ? "" : "s", args.size()));
  }
  for (size_t i = 0; i < args.size(); ++i) {
    if (auto expected = mismatch(args[i], operation.args[i])) {
      return rejected(fmt::format("{}: argument {} must be {}, got {}", method, i + 1, *expected,
                                  kindOf(args[i])));
    }
  }
  try {
    return operation.run(args);
  } catch (const std::exception& error) {
    // Library exceptions end at this edge as a rejection, never as a crash.
    return rejected(fmt::format("{}: {}", method, error.what()));
  }
}

std::string Bridge::replyText(const Outcome& outcome) {
  nlohmann::ordered_json reply;
  reply["ok"] = outcome.ok;
  if (outcome.ok) {
    reply["result"] = outcome.result;
  } else {
    reply["error"] = outcome.error;
  }
  return reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace morvek::app
