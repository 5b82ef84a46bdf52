#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace morvek::base {

// Hides a run's secret values in text that leaves the run: every stretch of text covered by
// one or more occurrences of a secret becomes "***", so that overlapping secrets, or one that
// begins another, show no piece of either. Values shorter than kMinLength are never hidden:
// they occur by chance in ordinary output far too often. A value of several lines is also
// hidden line by line, as output reports it a line at a time. Immutable once made, so any
// thread may use it.
class SecretMasker {
 public:
  static constexpr std::string_view kMask = "***";
  static constexpr size_t kMinLength = 4;

  explicit SecretMasker(const std::vector<std::string>& values);

  bool empty() const { return secrets_.empty(); }

  // Whether any secret occurs in `text`.
  bool appearsIn(std::string_view text) const;
  // `text` with every secret hidden.
  std::string mask(std::string_view text) const;

  // How many bytes at the end of `text` could be the start of a secret that the next piece
  // of output completes: the length of the longest end of `text` that is a proper prefix of a
  // secret, or 0. Whoever reports text as it arrives holds these bytes back until more comes.
  size_t possibleStartLength(std::string_view text) const;

 private:
  std::vector<std::string> secrets_;  // distinct, each at least kMinLength long
};

}  // namespace morvek::base
