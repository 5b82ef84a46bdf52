#include "shell/bridge.hpp"

#include <fmt/format.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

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

// A whole number that a 64-bit signed integer cannot hold (JSON keeps those beyond
// 64 bits as floating point).
bool isIntegerOutOfRange(const nlohmann::json& value) {
  if (value.is_number_unsigned()) {
    return value.get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  }
  if (!value.is_number_float()) return false;
  const double number = value.get<double>();
  return std::isfinite(number) && std::trunc(number) == number;
}

// Why `value` cannot be decoded as `kind` ("must be ..., got ..."), or nothing when it can.
std::optional<std::string> mismatch(const nlohmann::json& value, ArgKind kind) {
  switch (kind) {
    case ArgKind::Text:
      if (value.is_string()) return std::nullopt;
      return "text, got " + kindOf(value);
    case ArgKind::Integer:
      if (isIntegerOutOfRange(value)) {
        return fmt::format("an integer from {} to {}, got {}", std::numeric_limits<int64_t>::min(),
                           std::numeric_limits<int64_t>::max(), value.dump());
      }
      if (value.is_number_integer()) return std::nullopt;
      return "an integer, got " + kindOf(value);
    case ArgKind::TextMap:
      // No map at all (null) is an empty one.
      if (value.is_null()) return std::nullopt;
      if (value.is_object() &&
          std::all_of(value.begin(), value.end(), [](const auto& v) { return v.is_string(); })) {
        return std::nullopt;
      }
      return "an object of texts, got " + kindOf(value);
  }
  return "?";
}

// The arguments as the operation takes them: a null map becomes an empty one.
nlohmann::json decoded(const nlohmann::json& args, const std::vector<ArgKind>& kinds) {
  nlohmann::json checked = args;
  for (size_t i = 0; i < kinds.size(); ++i) {
    if (kinds[i] == ArgKind::TextMap && checked[i].is_null()) checked[i] = nlohmann::json::object();
  }
  return checked;
}

}  // namespace

Bridge::Bridge(std::shared_ptr<App> app) : app_(readyApp(std::move(app))) {}

Bridge::Bridge(AppFuture app) : app_(std::move(app)) {}

Outcome Bridge::call(const std::string& method, const nlohmann::json& args) const {
  const Operation* found = app_.get()->operations().find(method);
  if (found == nullptr) return rejected(fmt::format("unknown operation {}", method));
  const Operation& operation = *found;
  if (!args.is_array()) return rejected(fmt::format("{}: the arguments must be a list", method));
  if (args.size() != operation.args.size()) {
    return rejected(fmt::format("{} takes {} argument{}, got {}", method, operation.args.size(),
                                operation.args.size() == 1 ? "" : "s", args.size()));
  }
  for (size_t i = 0; i < args.size(); ++i) {
    if (auto why = mismatch(args[i], operation.args[i])) {
      return rejected(fmt::format("{}: argument {} must be {}", method, i + 1, *why));
    }
  }
  try {
    return operation.run(decoded(args, operation.args));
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
