/*
 * Converts the platform's JSON answers into records and records back into JSON. Each from_json
 * overload passes the value through isRecord, then hands the record's keys one by one to the read
 * helpers, which leave a field as it was when its key is missing or null and throw a type_error on
 * a wrong type. Nested records and lists go back through from_json. The overloads stand in the
 * records' own namespace, outside the anonymous one, because nlohmann::json finds them by
 * argument-dependent lookup.
 */
#include "authclient/records.hpp"

#include <fmt/core.h>

#include <limits>
#include <string_view>

namespace morvek::app {
namespace {

using Json = nlohmann::json;

// JSON type names as the platform's own (Go) messages use them.
std::string_view kindName(const Json& value) {
  // The library's own type_name() would say "boolean" here, where Go says "bool".
  if (value.is_boolean()) return "bool";
  if (value.is_number()) return "number";
  return value.type_name();
}

// A number under "email" of a UserContext gives "cannot unmarshal number into UserContext.email of
// type string". Since this never returns, the readers can go on after their check as if the type
// were right.
[[noreturn]] void wrongType(const Json& value, std::string_view record, std::string_view key,
                            std::string_view wanted) {
  throw Json::type_error::create(302,
                                 fmt::format("cannot unmarshal {} into {}.{} of type {}",
                                             kindName(value), record, key, wanted),
                                 nullptr);
}

// False when the record is null: it reads as an empty record.
bool isRecord(const Json& json, std::string_view record) {
  // On false the caller returns at once, so the target keeps what it held: empty for a fresh
  // record, the old values for a reused one.
  if (json.is_null()) return false;
  if (!json.is_object()) {
    throw Json::type_error::create(
        302, fmt::format("cannot unmarshal {} into {}", kindName(json), record), nullptr);
  }
  return true;
}

// The member `key`, or nullptr when it is missing or null.
const Json* member(const Json& object, const char* key) {
  // The returned pointer points into the object, so it holds only while that JSON lives unchanged.
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return nullptr;
  return &*found;
}

void readText(const Json& object, std::string_view record, const char* key, std::string& out) {
  const Json* value = member(object, key);
  if (value == nullptr) return;
  if (!value->is_string()) wrongType(*value, record, key, "string");
  out = value->get<std::string>();
}

// A present value either fits int64 exactly or throws; nothing is rounded or cut off.
void readInt64(const Json& object, std::string_view record, const char* key, int64_t& out) {
  const Json* value = member(object, key);
  if (value == nullptr) return;
  // A fraction or an exponent is no integer, and an unsigned value past int64 does not fit.
  if (value->is_number_unsigned()) {
    // The parser stores integers without a minus sign as unsigned, so 1700000000 comes this way
    // and -5 takes the signed path below. is_number_integer() is true for both, so this range
    // check must come first: otherwise 9223372036854775808 would be converted to a negative
    // number.
    const auto number = value->get<uint64_t>();
    if (number > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      wrongType(*value, record, key, "int64");
    }
    out = static_cast<int64_t>(number);
    return;
  }
  // Both 1.0 and 1e3 are parsed as floating point and are refused here, as is an integer too long
  // even for uint64.
  if (!value->is_number_integer()) wrongType(*value, record, key, "int64");
  out = value->get<int64_t>();
}

void readBool(const Json& object, std::string_view record, const char* key, bool& out) {
  const Json* value = member(object, key);
  if (value == nullptr) return;
  if (!value->is_boolean()) wrongType(*value, record, key, "bool");
  out = value->get<bool>();
}

// A type error inside names the inner record: text under "organization" is reported as going into
// OrgInfo, not into Membership.
template <typename Record>
void readRecord(const Json& object, const char* key, Record& out) {
  if (const Json* value = member(object, key)) from_json(*value, out);
}

template <typename Record>
void readList(const Json& object, std::string_view record, const char* key,
              std::vector<Record>& out) {
  const Json* value = member(object, key);
  if (value == nullptr) return;
  if (!value->is_array()) wrongType(*value, record, key, "list");
  // Cleared only after the type check, so a value that is no list leaves the old elements in
  // place.
  out.clear();
  out.reserve(value->size());
  // Each element is filled in place. A null element stays as a default record, so the list keeps
  // the length of the JSON array.
  for (const Json& element : *value) from_json(element, out.emplace_back());
}

}  // namespace

// ordered_json keeps the keys in the order written here, where the plain json type would sort them
// by name.
void to_json(nlohmann::ordered_json& json, const UserContext& value) {
  json = {{"user_id", value.UserID},
          {"email", value.Email},
          {"name", value.Name},
          {"organization_id", value.OrganizationID},
          {"org_role", value.OrgRole}};
}

// The token text is written as it stands, so the output holds the secret whenever the record does.
void to_json(nlohmann::ordered_json& json, const APIToken& value) {
  json = {{"id", value.ID},
          {"token", value.Token},
          {"user_id", value.UserID},
          {"expires_at", value.ExpiresAt},
          {"is_expired", value.IsExpired}};
}

void to_json(nlohmann::ordered_json& json, const PortalUser& value) {
  json = {{"id", value.ID}, {"name", value.Name}, {"email", value.Email}};
}

void to_json(nlohmann::ordered_json& json, const OrgInfo& value) {
  json = {
      {"id", value.ID}, {"name", value.Name}, {"slug", value.Slug}, {"org_type", value.OrgType}};
}

void to_json(nlohmann::ordered_json& json, const Membership& value) {
  json = {{"organization", value.Organization}, {"role", value.Role}};
}

void to_json(nlohmann::ordered_json& json, const PortalContext& value) {
  // An empty list is written as [], never null: the page iterates it.
  auto memberships = nlohmann::ordered_json::array();
  // push_back turns each membership into JSON through the overload above, which in turn uses the
  // one for OrgInfo.
  for (const Membership& membership : value.Memberships) memberships.push_back(membership);
  json = {{"user", value.User},
          {"memberships", std::move(memberships)},
          {"default_org_id", value.DefaultOrgID}};
}

// Reading stops at the first value of a wrong type; the fields read before it keep their new
// values.
void from_json(const nlohmann::json& json, UserContext& value) {
  constexpr std::string_view kRecord = "UserContext";
  if (!isRecord(json, kRecord)) return;
  readText(json, kRecord, "user_id", value.UserID);
  readText(json, kRecord, "email", value.Email);
  readText(json, kRecord, "name", value.Name);
  readText(json, kRecord, "organization_id", value.OrganizationID);
  readText(json, kRecord, "org_role", value.OrgRole);
}

// In a fresh record a missing "is_expired" reads as false, so EnsureAPIToken counts such a token
// as usable; it does not look at ExpiresAt.
void from_json(const nlohmann::json& json, APIToken& value) {
  constexpr std::string_view kRecord = "APIToken";
  if (!isRecord(json, kRecord)) return;
  readText(json, kRecord, "id", value.ID);
  readText(json, kRecord, "token", value.Token);
  readText(json, kRecord, "user_id", value.UserID);
  readInt64(json, kRecord, "expires_at", value.ExpiresAt);
  readBool(json, kRecord, "is_expired", value.IsExpired);
}

void from_json(const nlohmann::json& json, PortalUser& value) {
  constexpr std::string_view kRecord = "PortalUser";
  if (!isRecord(json, kRecord)) return;
  readText(json, kRecord, "id", value.ID);
  readText(json, kRecord, "name", value.Name);
  readText(json, kRecord, "email", value.Email);
}

void from_json(const nlohmann::json& json, OrgInfo& value) {
  constexpr std::string_view kRecord = "OrgInfo";
  if (!isRecord(json, kRecord)) return;
  readText(json, kRecord, "id", value.ID);
  readText(json, kRecord, "name", value.Name);
  readText(json, kRecord, "slug", value.Slug);
  readText(json, kRecord, "org_type", value.OrgType);
}

void from_json(const nlohmann::json& json, Membership& value) {
  constexpr std::string_view kRecord = "Membership";
  if (!isRecord(json, kRecord)) return;
  readRecord(json, "organization", value.Organization);
  readText(json, kRecord, "role", value.Role);
}

// The default organisation is taken as sent and is not compared with the memberships.
void from_json(const nlohmann::json& json, PortalContext& value) {
  constexpr std::string_view kRecord = "PortalContext";
  if (!isRecord(json, kRecord)) return;
  readRecord(json, "user", value.User);
  readList(json, kRecord, "memberships", value.Memberships);
  readText(json, kRecord, "default_org_id", value.DefaultOrgID);
}

}  // namespace morvek::app
