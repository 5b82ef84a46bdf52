/*
 * Collects the distinct secrets once, then searches text for them by plain substring. Masking
 * first gathers the ranges of all matches in the original text and replaces them afterwards, so
 * one replacement can't hide part of another secret from the search.
 */
#include "support/secret_masker.hpp"

#include <algorithm>
#include <utility>

#include "support/text.hpp"

namespace morvek::base {
namespace {

void addSecret(std::vector<std::string>& secrets, std::string_view value) {
  if (value.size() < SecretMasker::kMinLength) return;
  if (std::ranges::find(secrets, value) != secrets.end()) return;
  secrets.emplace_back(value);
}

}  // namespace

SecretMasker::SecretMasker(const std::vector<std::string>& values) {
  for (const std::string& value : values) {
    addSecret(secrets_, value);
    if (value.find_first_of("\r\n") == std::string::npos) continue;
    std::string_view rest = value;
    // A CRLF pair yields an empty piece between its two characters, which addSecret discards as
    // too short.
    while (!rest.empty()) {
      const size_t end = std::min(rest.find_first_of("\r\n"), rest.size());
      addSecret(secrets_, trimSpace(rest.substr(0, end)));
      rest.remove_prefix(std::min(end + 1, rest.size()));
    }
  }
}

bool SecretMasker::appearsIn(std::string_view text) const {
  return std::ranges::any_of(
      secrets_, [&](const std::string& secret) { return text.find(secret) != text.npos; });
}

std::string SecretMasker::mask(std::string_view text) const {
  // Every occurrence of every secret, overlapping ones included, as [begin, end).
  std::vector<std::pair<size_t, size_t>> covered;
  for (const std::string& secret : secrets_) {
    // Advancing by one, not by the secret's length, also finds a secret overlapping itself.
    for (size_t at = text.find(secret); at != text.npos; at = text.find(secret, at + 1)) {
      covered.emplace_back(at, at + secret.size());
    }
  }
  if (covered.empty()) return std::string(text);
  std::ranges::sort(covered);

  std::string result;
  result.reserve(text.size());
  size_t copied = 0;
  for (size_t i = 0; i < covered.size();) {
    const size_t begin = covered[i].first;
    size_t end = covered[i].second;
    // One mask for a whole run of overlapping occurrences.
    for (++i; i < covered.size() && covered[i].first < end; ++i) {
      end = std::max(end, covered[i].second);
    }
    result.append(text.substr(copied, begin - copied));
    result.append(kMask);
    copied = end;
  }
  result.append(text.substr(copied));
  return result;
}

size_t SecretMasker::possibleStartLength(std::string_view text) const {
  size_t longest = 0;
  for (const std::string& secret : secrets_) {
    // The length minimum keeps size() - 1 from wrapping. For "abcd" and text ending in "abc" this
    // finds 3; lengths no better than the current best are not tried.
    for (size_t length = std::min(text.size(), secret.size() - 1); length > longest; --length) {
      if (secret.starts_with(text.substr(text.size() - length))) {
        longest = length;
        break;
      }
    }
  }
  return longest;
}

}  // namespace morvek::base
