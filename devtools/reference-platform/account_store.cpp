/*
 * Keeps the state of one fixed demo user in memory: sign-in tokens, API tokens, a theme and
 * feedback. The methods here hold mutex_ whenever they touch that changing state, and they return
 * copies, so callers need no lock for what they receive. The user itself is set by the constructor
 * and changed by no method here, which is why memberships are read without the lock. A sign-in
 * token maps only to an organisation id, which findSignIn resolves to a membership on each lookup.
 */
#include "account_store.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <random>

namespace morvek::refplatform {
namespace {

DemoUser makeDemoUser() {
  const Organization team{"org_demo_team", "Demo Team", "demo-team", "team"};
  const Organization personal{"org_ada_demo", "Ada Demo", "ada-demo", "personal"};
  return DemoUser{
      .id = "usr_ada_demo",
      .name = "Ada Demo",
      .email = "ada@example.test",
      .memberships = {{team, "owner"}, {personal, "member"}},
      .defaultOrgID = team.id,
  };
}

}  // namespace

// Each byte becomes two hex digits after the prefix: "tok_" with 8 bytes gives 4 + 16 = 20
// characters.
std::string randomToken(std::string_view prefix, std::size_t byteCount) {
  // random_device reads the kernel's random source here, so the values cannot be guessed
  // from earlier ones (unlike a seeded engine's).
  std::random_device source;
  std::string token(prefix);
  for (std::size_t written = 0; written < byteCount;) {
    unsigned int bits = source();
    // One draw supplies several bytes, lowest first. With a four-byte unsigned int, 6 bytes take
    // all of the first draw and half of the second.
    for (std::size_t index = 0; index < sizeof bits && written < byteCount; ++index, ++written) {
      token += fmt::format("{:02x}", bits & 0xffu);
      bits >>= 8;
    }
  }
  return token;
}

AccountStore::AccountStore() : user_(makeDemoUser()) {}

// The pointer leads into user_.memberships, so it is valid only while the store lives and that
// list stays unchanged.
const Membership* AccountStore::findMembership(const std::string& organizationID) const {
  const auto found = std::ranges::find_if(user_.memberships, [&](const Membership& membership) {
    return membership.organization.id == organizationID;
  });
  return found == user_.memberships.end() ? nullptr : &*found;
}

std::string AccountStore::issueSignInToken(const std::string& organizationID) {
  // The token is made before locking, so other threads do not wait for the random source. Earlier
  // tokens stay in the map.
  std::string token = randomToken("mvs_", 32);
  std::lock_guard lock(mutex_);
  signIns_.emplace(token, organizationID);
  return token;
}

std::optional<SignIn> AccountStore::findSignIn(const std::string& token) const {
  std::string organizationID;
  {
    std::lock_guard lock(mutex_);
    const auto found = signIns_.find(token);
    if (found == signIns_.end()) return std::nullopt;
    // Copied out so that the lock can end before the membership lookup, which does not need it.
    organizationID = found->second;
  }
  const Membership* membership = findMembership(organizationID);
  // Reached when a token was issued for an organisation the user does not belong to; it counts as
  // no sign-in.
  if (membership == nullptr) return std::nullopt;
  return SignIn{user_.id, *membership};
}

ApiToken AccountStore::createApiToken(std::int64_t expiresAt) {
  ApiToken token{randomToken("tok_", 8), randomToken("mvk_", 32), user_.id, expiresAt};
  std::lock_guard lock(mutex_);
  apiTokens_.push_back(token);
  return token;
}

std::vector<ApiToken> AccountStore::apiTokens() const {
  std::lock_guard lock(mutex_);
  return apiTokens_;
}

bool AccountStore::deleteApiToken(const std::string& id) {
  std::lock_guard lock(mutex_);
  return std::erase_if(apiTokens_, [&](const ApiToken& token) { return token.id == id; }) > 0;
}

bool AccountStore::acceptsApiToken(const std::string& value, std::int64_t now) const {
  std::lock_guard lock(mutex_);
  return std::ranges::any_of(apiTokens_, [&](const ApiToken& token) {
    // Expired tokens stay in the list and are passed over here; only deleteApiToken and reset
    // remove them.
    return token.value == value && !token.isExpiredAt(now);
  });
}

std::string AccountStore::themePreference() const {
  std::lock_guard lock(mutex_);
  return themePreference_;
}

void AccountStore::setThemePreference(std::string theme) {
  std::lock_guard lock(mutex_);
  themePreference_ = std::move(theme);
}

void AccountStore::addFeedback(std::string message) {
  std::lock_guard lock(mutex_);
  feedback_.push_back(std::move(message));
}

std::vector<std::string> AccountStore::feedback() const {
  std::lock_guard lock(mutex_);
  return feedback_;
}

void AccountStore::reset() {
  // One lock covers all four clears, so no other thread sees a half-emptied store. The demo user
  // is kept.
  std::lock_guard lock(mutex_);
  signIns_.clear();
  apiTokens_.clear();
  themePreference_.clear();
  feedback_.clear();
}

}  // namespace morvek::refplatform
