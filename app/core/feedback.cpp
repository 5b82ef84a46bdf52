#include "core/feedback.hpp"

#include <cstdint>
#include <limits>
#include <map>
#include <optional>

namespace morvek::app {

using base::Error;
using base::fail;

namespace {

constexpr std::string_view kFingerprintsKey = "error_fingerprints";

// A count as stored: a whole number from 1 to the largest 64-bit signed integer; anything
// else (0, a negative, a number beyond 64 bits) is none.
std::optional<int64_t> readCount(const nlohmann::json& count) {
  if (count.is_number_unsigned()) {
    const uint64_t value = count.get<uint64_t>();
    if (value == 0 || value > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      return std::nullopt;
    }
    return static_cast<int64_t>(value);
  }
  if (count.is_number_integer() && count.get<int64_t>() >= 1) return count.get<int64_t>();
  return std::nullopt;
}

// The counts a stored text holds; text that is not an object of such counts holds none.
std::map<std::string, int64_t> readCounts(const std::string& text) {
  std::map<std::string, int64_t> counts;
  if (text.empty()) return counts;
  const nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
  if (!parsed.is_object()) return {};
  for (const auto& [fingerprint, count] : parsed.items()) {
    const std::optional<int64_t> readable = readCount(count);
    if (!readable) return {};
    counts[fingerprint] = *readable;
  }
  return counts;
}

}  // namespace

void Feedback::registerOperations(OperationTable& table) {
  table.add(*this, {
                       bind<&Feedback::SendFeedback>("SendFeedback"),
                       bind<&Feedback::RecordErrorFingerprint>("RecordErrorFingerprint"),
                       bind<&Feedback::ClearErrorFingerprints>("ClearErrorFingerprints"),
                   });
}

Result<void> Feedback::SendFeedback(const std::string& message) {
  auto apiToken = account_.EnsureAPIToken();
  if (!apiToken) return fail("not authenticated \u2014 please log in first");
  return app::SendFeedback(shared_.auth.get()->baseURL(), *apiToken, message);
}

Result<int64_t> Feedback::RecordErrorFingerprint(const std::string& fingerprint) {
  auto stored = shared_.db->GetSetting(std::string(kFingerprintsKey));
  std::map<std::string, int64_t> counts = readCounts(stored ? *stored : "");
  int64_t& count = counts[fingerprint];
  // A count that has reached the largest one stays there rather than wrapping around.
  if (count < std::numeric_limits<int64_t>::max()) ++count;
  // std::map orders its keys byte by byte, which is the order the setting keeps.
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  for (const auto& [key, value] : counts) json[key] = value;
  std::string text;
  try {
    text = json.dump();
  } catch (const nlohmann::json::exception& error) {
    return fail("marshal fingerprints", Error(error.what()));
  }
  MORVEK_TRY(shared_.db->SetSetting(std::string(kFingerprintsKey), text), "store fingerprints");
  return count;
}

Result<void> Feedback::ClearErrorFingerprints() {
  return shared_.db->SetSetting(std::string(kFingerprintsKey), "{}");
}

}  // namespace morvek::app
