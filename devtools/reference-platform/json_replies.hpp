#pragma once

#include <httplib.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace morvek::refplatform {

// Answers with `status` and `body` as JSON.
void replyJson(httplib::Response& response, int status, const nlohmann::ordered_json& body);
// Answers with `status` and {"error": message}, the platform's shape of every error.
void replyError(httplib::Response& response, int status, std::string_view message);

// The request body as a JSON object, or nothing when it is not JSON or not an object.
std::optional<nlohmann::json> parseJsonObject(const std::string& body);
// The text under `key` of `object`, or nothing when it is missing or not a text.
std::optional<std::string> textMember(const nlohmann::json& object, const char* key);

}  // namespace morvek::refplatform
