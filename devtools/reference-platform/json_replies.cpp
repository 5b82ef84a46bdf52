/*
 * Builds JSON answers and reads JSON requests, reporting bad input as an empty optional rather
 * than an exception.
 */
#include "json_replies.hpp"

namespace morvek::refplatform {

void replyJson(httplib::Response& response, int status, const nlohmann::ordered_json& body) {
  response.status = status;
  response.set_content(body.dump(), "application/json");
}

void replyError(httplib::Response& response, int status, std::string_view message) {
  // nlohmann::json reads a braced list of pairs that start with a string as an object, here one
  // with a single member.
  replyJson(response, status, {{"error", message}});
}

std::optional<nlohmann::json> parseJsonObject(const std::string& body) {
  nlohmann::json parsed = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (!parsed.is_object()) return std::nullopt;  // a parse error is "discarded", not an object
  return parsed;
}

std::optional<std::string> textMember(const nlohmann::json& object, const char* key) {
  const auto found = object.find(key);
  // The type is checked first because get<std::string>() throws on a number or null.
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

}  // namespace morvek::refplatform
