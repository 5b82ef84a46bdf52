#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace morvek::refplatform {

struct Organization {
  std::string id;
  std::string name;
  std::string slug;
  std::string orgType;  // "team" or "personal"
};

struct Membership {
  Organization organization;
  std::string role;  // "owner" or "member"
};

// The platform's one user; it belongs to every organisation of `memberships`.
struct DemoUser {
  std::string id;
  std::string name;
  std::string email;
  std::vector<Membership> memberships;  // in the order the portal lists them
  std::string defaultOrgID;
};

// What a sign-in token stands for: the user acting for one of their organisations.
struct SignIn {
  std::string userID;
  Membership membership;
};

struct ApiToken {
  std::string id;
  std::string value;
  std::string userID;
  std::int64_t expiresAt = 0;  // Unix seconds; 0 never expires

  bool isExpiredAt(std::int64_t now) const { return expiresAt != 0 && expiresAt <= now; }
};

// The account state of the reference platform: the demo user and its organisations (fixed),
// and the sign-in tokens, API tokens, theme preference and feedback that requests change.
// Safe to use from the server's worker threads.
class AccountStore {
 public:
  AccountStore();

  const DemoUser& user() const { return user_; }
  const Membership* findMembership(const std::string& organizationID) const;

  // A new sign-in token of the demo user acting for `organizationID`, which must be one of
  // the user's organisations.
  std::string issueSignInToken(const std::string& organizationID);
  std::optional<SignIn> findSignIn(const std::string& token) const;

  ApiToken createApiToken(std::int64_t expiresAt);
  std::vector<ApiToken> apiTokens() const;  // in creation order
  bool deleteApiToken(const std::string& id);
  // Whether `value` is an API token that has not expired at `now`.
  bool acceptsApiToken(const std::string& value, std::int64_t now) const;

  std::string themePreference() const;  // "" until one is set
  void setThemePreference(std::string theme);

  void addFeedback(std::string message);
  std::vector<std::string> feedback() const;  // in the order received

  // Back to the start state: every token, the theme preference and the feedback forgotten.
  void reset();

 private:
  const DemoUser user_;

  mutable std::mutex mutex_;
  // Guarded by mutex_: token value -> the organisation it acts for.
  std::unordered_map<std::string, std::string> signIns_;
  std::vector<ApiToken> apiTokens_;
  std::string themePreference_;
  std::vector<std::string> feedback_;
};

// `byteCount` bytes from std::random_device as lower-case hex after `prefix`.
std::string randomToken(std::string_view prefix, std::size_t byteCount);

}  // namespace morvek::refplatform
