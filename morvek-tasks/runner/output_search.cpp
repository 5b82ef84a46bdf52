#include "runner/output_search.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

#include "model/base_names.hpp"
#include "support/text.hpp"

namespace morvek::tasks {
namespace {

// How many bytes at the end of `text` begin a UTF-8 sequence that is not complete yet: a
// lead byte among the last three, with fewer bytes after it than it announces. Holding them
// back for the next write leaves every character whole; should they turn out ill-formed,
// they are read with what follows, as they would be in the whole output.
size_t unfinishedCharacterLength(std::string_view text) {
  for (size_t back = 1; back <= std::min<size_t>(3, text.size()); ++back) {
    const auto byte = static_cast<uint8_t>(text[text.size() - back]);
    if (byte < 0x80) return 0;
    if (byte < 0xC0) continue;  // a continuation byte: its lead is further back
    const size_t announced = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
    return announced > back ? back : 0;
  }
  return 0;
}

// Whether `needle` occurs in `text`. Where its first two bytes are is found for eight
// positions at a time; only there is the rest compared.
bool occursIn(std::string_view text, std::string_view needle) {
  if (needle.size() < 2 || text.size() < needle.size()) {
    return text.find(needle) != std::string_view::npos;
  }
  static_assert(std::endian::native == std::endian::little, "the first byte is the lowest");
  constexpr uint64_t kOnes = 0x0101010101010101;
  constexpr uint64_t kHighBits = 0x8080808080808080;
  // A high bit in each byte that is zero (and possibly in bytes after one that is).
  const auto zeroBytes = [](uint64_t word) { return (word - kOnes) & ~word & kHighBits; };
  const uint64_t first = kOnes * static_cast<uint8_t>(needle[0]);
  const uint64_t second = kOnes * static_cast<uint8_t>(needle[1]);
  const size_t lastStart = text.size() - needle.size();
  const auto matchesAt = [&](size_t at) {
    return at <= lastStart && std::memcmp(text.data() + at, needle.data(), needle.size()) == 0;
  };
  size_t at = 0;
  for (uint64_t here, next; at + sizeof here + 1 <= text.size(); at += sizeof here) {
    std::memcpy(&here, text.data() + at, sizeof here);
    std::memcpy(&next, text.data() + at + 1, sizeof next);
    for (uint64_t marked = zeroBytes(here ^ first) & zeroBytes(next ^ second); marked != 0;
         marked &= marked - 1) {
      if (matchesAt(at + static_cast<size_t>(std::countr_zero(marked)) / 8)) return true;
    }
  }
  for (; at <= lastStart; ++at) {
    if (matchesAt(at)) return true;
  }
  return false;
}

}  // namespace

OutputSearch::OutputSearch(const std::vector<std::string>& wanted) {
  for (const std::string& text : wanted) {
    std::string folded = foldCase(text);
    longest_ = std::max(longest_, folded.size());
    const bool found = folded.empty();
    if (!found) ++unfound_;
    wanted_.push_back({std::move(folded), found});
  }
}

void OutputSearch::Write(std::string_view bytes) {
  std::lock_guard guard(mutex_);
  // Once everything has been found, the rest of the output needs no look.
  if (closed_ || unfound_ == 0) return;
  if (unfinishedCharacter_.empty()) {
    const size_t unfinished = unfinishedCharacterLength(bytes);
    searchLocked(bytes.substr(0, bytes.size() - unfinished));
    unfinishedCharacter_.assign(bytes.substr(bytes.size() - unfinished));
  } else {
    std::string joined = std::exchange(unfinishedCharacter_, {});
    joined.append(bytes);
    const size_t unfinished = unfinishedCharacterLength(joined);
    searchLocked(std::string_view(joined).substr(0, joined.size() - unfinished));
    unfinishedCharacter_.assign(joined, joined.size() - unfinished);
  }
}

void OutputSearch::close() {
  std::lock_guard guard(mutex_);
  if (closed_) return;
  closed_ = true;
  if (unfound_ > 0) searchLocked(std::exchange(unfinishedCharacter_, {}));
}

bool OutputSearch::found(size_t index) const {
  std::lock_guard guard(mutex_);
  return wanted_.at(index).found;
}

void OutputSearch::searchLocked(std::string_view bytes) {
  if (bytes.empty()) return;
  appendFoldedCase(window_, bytes);
  for (Wanted& wanted : wanted_) {
    if (wanted.found) continue;
    if (occursIn(window_, wanted.folded)) {
      wanted.found = true;
      --unfound_;
    }
  }
  // A match that the next write completes starts in the last longest_ - 1 bytes.
  const size_t kept = std::min(window_.size(), longest_ - 1);
  window_.erase(0, window_.size() - kept);
}

}  // namespace morvek::tasks
