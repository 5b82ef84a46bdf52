#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace morvek::app {

// Records of the platform's REST interface. Reading takes the keys below and ignores the
// rest; a missing key or a null leaves the field empty (Go servers write null for an
// empty list), and a value of another JSON type throws nlohmann::json::type_error.
// Writing puts every key, in the order listed.

// Who a sign-in token belongs to ("/auth/me").
struct UserContext {
  std::string UserID;          // "user_id"
  std::string Email;           // "email"
  std::string Name;            // "name"
  std::string OrganizationID;  // "organization_id"
  std::string OrgRole;         // "org_role"
};

struct APIToken {
  std::string ID;          // "id"
  std::string Token;       // "token"; the secret itself, only in the answer that creates it
  std::string UserID;      // "user_id"
  int64_t ExpiresAt = 0;   // "expires_at", Unix seconds
  bool IsExpired = false;  // "is_expired"
};

struct PortalUser {
  std::string ID;     // "id"
  std::string Name;   // "name"
  std::string Email;  // "email"
};

struct OrgInfo {
  std::string ID;       // "id"
  std::string Name;     // "name"
  std::string Slug;     // "slug"
  std::string OrgType;  // "org_type"
};

struct Membership {
  OrgInfo Organization;  // "organization"
  std::string Role;      // "role"
};

struct PortalContext {
  PortalUser User;                      // "user"
  std::vector<Membership> Memberships;  // "memberships"
  std::string DefaultOrgID;             // "default_org_id"
};

void to_json(nlohmann::ordered_json& json, const UserContext& value);
void to_json(nlohmann::ordered_json& json, const APIToken& value);
void to_json(nlohmann::ordered_json& json, const PortalUser& value);
void to_json(nlohmann::ordered_json& json, const OrgInfo& value);
void to_json(nlohmann::ordered_json& json, const Membership& value);
void to_json(nlohmann::ordered_json& json, const PortalContext& value);

void from_json(const nlohmann::json& json, UserContext& value);
void from_json(const nlohmann::json& json, APIToken& value);
void from_json(const nlohmann::json& json, PortalUser& value);
void from_json(const nlohmann::json& json, OrgInfo& value);
void from_json(const nlohmann::json& json, Membership& value);
void from_json(const nlohmann::json& json, PortalContext& value);

}  // namespace morvek::app
