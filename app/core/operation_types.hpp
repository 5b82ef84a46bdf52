#pragma once

// The kinds of values that cross the bridge, and their names in the operation table that
// the page checks itself against. A type that crosses the bridge without a name here does
// not compile: name it below (a record) or use one of the named kinds.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "authclient/records.hpp"
#include "core/records.hpp"
#include "database/records.hpp"
#include "model/records.hpp"

namespace morvek::app {

// What an argument may be: text, an integer, or an object whose values are all text.
enum class ArgKind { Text, Integer, TextMap };

using TextMap = std::map<std::string, std::string>;

std::string_view argKindName(ArgKind kind);  // "text", "integer", "textMap"

template <typename T>
constexpr ArgKind argKind() {
  if constexpr (std::is_same_v<T, std::string>) {
    return ArgKind::Text;
  } else if constexpr (std::is_same_v<T, int64_t>) {
    return ArgKind::Integer;
  } else {
    static_assert(std::is_same_v<T, TextMap>, "an argument is text, int64_t or TextMap");
    return ArgKind::TextMap;
  }
}

// Records by the names the page knows them by.
template <typename T>
inline constexpr std::string_view recordName = {};
template <>
inline constexpr std::string_view recordName<Template> = "Template";
template <>
inline constexpr std::string_view recordName<RecentProject> = "RecentProject";
template <>
inline constexpr std::string_view recordName<CheckDirResult> = "CheckDirResult";
template <>
inline constexpr std::string_view recordName<InstallPreview> = "InstallPreview";
template <>
inline constexpr std::string_view recordName<CodeToolInfo> = "CodeToolInfo";
template <>
inline constexpr std::string_view recordName<CoworkInstallResult> = "CoworkInstallResult";
template <>
inline constexpr std::string_view recordName<ProcessInfo> = "ProcessInfo";
template <>
inline constexpr std::string_view recordName<AuthStatus> = "AuthStatus";
template <>
inline constexpr std::string_view recordName<PortalContext> = "PortalContext";
template <>
inline constexpr std::string_view recordName<APIToken> = "APIToken";
template <>
inline constexpr std::string_view recordName<tasks::StepSummary> = "StepSummary";
// Records inside the ones above, and the events' payloads.
template <>
inline constexpr std::string_view recordName<tasks::EnvVarSummary> = "EnvVarSummary";
template <>
inline constexpr std::string_view recordName<tasks::StepEvent> = "StepEvent";
template <>
inline constexpr std::string_view recordName<tasks::StepResult> = "StepResult";
template <>
inline constexpr std::string_view recordName<InstallCompleteEvent> = "InstallCompleteEvent";
template <>
inline constexpr std::string_view recordName<RunLogEvent> = "RunLogEvent";
template <>
inline constexpr std::string_view recordName<ServerReadyEvent> = "ServerReadyEvent";
template <>
inline constexpr std::string_view recordName<UserContext> = "UserContext";
template <>
inline constexpr std::string_view recordName<PortalUser> = "PortalUser";
template <>
inline constexpr std::string_view recordName<OrgInfo> = "OrgInfo";
template <>
inline constexpr std::string_view recordName<Membership> = "Membership";

template <typename T>
struct IsVector : std::false_type {};
template <typename T>
struct IsVector<std::vector<T>> : std::true_type {
  using Element = T;
};

// A result's shape: "void", "string", "integer", "boolean", "map of string", a record's
// name, or "list of " and an element's shape.
template <typename T>
std::string resultName() {
  if constexpr (std::is_void_v<T>) {
    return "void";
  } else if constexpr (std::is_same_v<T, std::string>) {
    return "string";
  } else if constexpr (std::is_same_v<T, int64_t>) {
    return "integer";
  } else if constexpr (std::is_same_v<T, bool>) {
    return "boolean";
  } else if constexpr (std::is_same_v<T, TextMap>) {
    return "map of string";
  } else if constexpr (IsVector<T>::value) {
    return "list of " + resultName<typename IsVector<T>::Element>();
  } else {
    static_assert(!recordName<T>.empty(), "name this record in recordName");
    return std::string(recordName<T>);
  }
}

}  // namespace morvek::app
