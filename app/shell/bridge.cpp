#include "shell/bridge.hpp"

#include <fmt/format.h>

namespace morvek::app {
namespace {

using Json = nlohmann::ordered_json;
using Arg = Bridge::Arg;
using Outcome = Bridge::Outcome;

Outcome resolved(Json result = nullptr) {
  return {true, std::move(result), ""};
}
Outcome rejected(std::string message) {
  return {false, nullptr, std::move(message)};
}

// Result<T> → an outcome with T as JSON.
template <typename T>
Outcome outcomeOf(const Result<T>& result) {
  if (!result) return rejected(result.error().message());
  if constexpr (std::is_void_v<T>) {
    return resolved();
  } else {
    return resolved(Json(*result));
  }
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
std::optional<std::string> mismatch(const nlohmann::json& value, Arg kind) {
  switch (kind) {
    case Arg::Text:
      if (value.is_string()) return std::nullopt;
      return "text";
    case Arg::Integer:
      if (value.is_number_integer() &&
          !(value.is_number_unsigned() &&
            value.get<uint64_t>() > static_cast<uint64_t>(INT64_MAX))) {
        return std::nullopt;
      }
      return "an integer";
    case Arg::TextMap:
      if (value.is_object() &&
          std::all_of(value.begin(), value.end(), [](const auto& v) { return v.is_string(); })) {
        return std::nullopt;
      }
      return "an object of texts";
  }
  return "?";
}

// An operation whose part of the program is not built yet.
Bridge::Operation notImplemented(std::string name, std::vector<Arg> args) {
  return {name, std::move(args),
          [name](App&, const nlohmann::json&) { return rejected("not implemented: " + name); }};
}

std::vector<Bridge::Operation> operationTable() {
  using J = const nlohmann::json&;
  std::vector<Bridge::Operation> table = {
      // Settings and environment.
      {"GetSetting",
       {Arg::Text},
       [](App& app, J a) { return outcomeOf(app.GetSetting(a[0].get<std::string>())); }},
      {"SetSetting",
       {Arg::Text, Arg::Text},
       [](App& app, J a) {
         return outcomeOf(app.SetSetting(a[0].get<std::string>(), a[1].get<std::string>()));
       }},
      {"GetDevHomeDir", {}, [](App& app, J) { return outcomeOf(app.GetDevHomeDir()); }},
      {"SetDevHomeDir",
       {Arg::Text},
       [](App& app, J a) { return outcomeOf(app.SetDevHomeDir(a[0].get<std::string>())); }},
      {"BrowseForDirectory", {}, [](App& app, J) { return outcomeOf(app.BrowseForDirectory()); }},
      {"DebugEnv", {}, [](App& app, J) { return resolved(Json(app.DebugEnv())); }},
      {"GetAuthServiceURL", {}, [](App& app, J) { return resolved(app.GetAuthServiceURL()); }},
      {"SetAuthServiceURL",
       {Arg::Text},
       [](App& app, J a) { return outcomeOf(app.SetAuthServiceURL(a[0].get<std::string>())); }},
      // The template catalogue.
      {"GetTemplates", {}, [](App& app, J) { return outcomeOf(app.GetTemplates()); }},
      {"GetTemplate",
       {Arg::Integer},
       [](App& app, J a) { return outcomeOf(app.GetTemplate(a[0].get<int64_t>())); }},
      {"GetTemplateIcon",
       {Arg::Integer},
       [](App& app, J a) { return resolved(app.GetTemplateIcon(a[0].get<int64_t>())); }},
      {"GetTemplateReadme",
       {Arg::Integer},
       [](App& app, J a) { return resolved(app.GetTemplateReadme(a[0].get<int64_t>())); }},
  };
  // Operations of parts still to come: sign-in and account, feedback, installation,
  // open-with, Cowork, processes and recent projects.
  const std::pair<const char*, std::vector<Arg>> pending[] = {
      {"StartOAuthFlow", {Arg::Text}},
      {"LoginWithGoogle", {}},
      {"LoginWithMicrosoft", {}},
      {"GetAuthStatus", {}},
      {"Logout", {}},
      {"GetPortalContext", {}},
      {"SwitchOrg", {Arg::Text}},
      {"GetThemePreference", {}},
      {"SetThemePreference", {Arg::Text}},
      {"EnsureAPIToken", {}},
      {"GetAPITokens", {}},
      {"CreateNewAPIToken", {Arg::Integer}},
      {"DeleteAPIToken", {Arg::Text}},
      {"SendFeedback", {Arg::Text}},
      {"RecordErrorFingerprint", {Arg::Text}},
      {"ClearErrorFingerprints", {}},
      {"CheckProjectDir", {Arg::Text}},
      {"RemoveProjectDir", {Arg::Text}},
      {"PrepareInstallation", {Arg::Integer, Arg::Text}},
      {"PrepareExistingProject", {Arg::Integer, Arg::Text}},
      {"StartInstallation", {Arg::TextMap}},
      {"CancelInstallation", {}},
      {"GetCodeTools", {}},
      {"RunCodeTool", {Arg::Text, Arg::Text}},
      {"CancelCodeTool", {}},
      {"PrepareCoworkInstallation", {Arg::Integer, Arg::Text}},
      {"PrepareCoworkExistingProject", {Arg::Integer, Arg::Text}},
      {"OpenCowork", {Arg::Text, Arg::Text, Arg::Text}},
      {"GetTrackedProcesses", {}},
      {"KillAllProcesses", {}},
      {"KillProjectProcesses", {Arg::Text}},
      {"GetRecentProjects", {}},
      {"AddRecentProject", {Arg::Text, Arg::Text}},
  };
  for (const auto& [name, args] : pending) table.push_back(notImplemented(name, args));
  return table;
}

}  // namespace

Bridge::Bridge(std::shared_ptr<App> app) : app_(std::move(app)), operations_(operationTable()) {
  for (const Operation& operation : operations_) byName_.emplace(operation.name, &operation);
}

std::vector<std::string> Bridge::operationNames() const {
  std::vector<std::string> names;
  for (const Operation& operation : operations_) names.push_back(operation.name);
  return names;
}

Outcome Bridge::call(const std::string& method, const nlohmann::json& args) const {
  auto found = byName_.find(method);
  if (found == byName_.end()) return rejected(fmt::format("unknown operation {}", method));
  const Operation& operation = *found->second;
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
    return operation.run(*app_, args);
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
