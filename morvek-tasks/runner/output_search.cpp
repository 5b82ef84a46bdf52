#include "runner/output_search.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

#include "model/base_names.hpp"
#include "support/byte_blocks.hpp"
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

// Whether every byte of `text` is ASCII, whose folding is lower-casing each byte.
bool isAscii(std::string_view text) {
  return std::ranges::all_of(text, [](char c) { return static_cast<uint8_t>(c) < 0x80; });
}

// What looking for a text in output taken as ASCII found.
enum class AsciiSearch { kFound, kAbsent, kNotAscii };

// Looks for `needle` (folded ASCII) in `text` lower-cased, without making the lower-cased
// copy: where its first two bytes are is found for sixteen positions at a time, and only
// there is the rest compared. A byte is a lower-case letter's upper or lower case exactly
// when it equals the letter with the 0x20 bit set. A match found is one in the folded text
// too (ASCII bytes are characters of their own); its absence is known only when every
// byte is ASCII, which the same pass checks.
AsciiSearch searchAscii(std::string_view text, std::string_view needle) {
  const size_t lastStart = text.size() >= needle.size() ? text.size() - needle.size() : 0;
  const auto matchesAt = [&](size_t at) {
    if (text.size() < needle.size() || at > lastStart) return false;
    for (size_t i = 0; i < needle.size(); ++i) {
      if (lowerAscii(text[at + i]) != needle[i]) return false;
    }
    return true;
  };
  Bytes16 highBits{};
  size_t at = 0;
  if (needle.size() >= 2) {
    const auto first = static_cast<uint8_t>(needle[0]);
    const auto second = static_cast<uint8_t>(needle[1]);
    const auto caseBit = [](char c) -> uint8_t { return c >= 'a' && c <= 'z' ? 0x20 : 0; };
    const uint8_t firstCase = caseBit(needle[0]), secondCase = caseBit(needle[1]);
    for (; at + sizeof(Bytes16) + 1 <= text.size(); at += sizeof(Bytes16)) {
      const Bytes16 here = load16(text.data() + at);
      highBits |= here & 0x80;
      const auto candidates = asBytes16((here | firstCase) == first) &
                              asBytes16((load16(text.data() + at + 1) | secondCase) == second);
      if (!anyByteSet(candidates)) continue;
      for (size_t i = 0; i < sizeof(Bytes16); ++i) {
        if (candidates[i] != 0 && matchesAt(at + i)) return AsciiSearch::kFound;
      }
    }
  }
  for (size_t start = at; start <= lastStart; ++start) {
    if (matchesAt(start)) return AsciiSearch::kFound;
  }
  return anyByteSet(highBits) || !isAscii(text.substr(at)) ? AsciiSearch::kNotAscii
                                                           : AsciiSearch::kAbsent;
}

}  // namespace

OutputSearch::OutputSearch(const std::vector<std::string>& wanted) {
  for (const std::string& text : wanted) {
    std::string folded = foldCase(text);
    longest_ = std::max(longest_, folded.size());
    if (!isAscii(folded)) allWantedAscii_ = false;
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
  // A match that the next write completes starts in the last longest_ - 1 bytes.
  const size_t keep = longest_ - 1;
  if (allWantedAscii_ && searchAsciiLocked(bytes)) {
    // Most output is ASCII, whose folding is lower-casing: the write was searched where it
    // is, and only its first bytes join the window, for matches that begin before it.
    const size_t reach = std::min(bytes.size(), keep);
    appendFoldedCase(window_, bytes.substr(0, reach));
    markFoundInWindow();
    if (bytes.size() > reach) {
      window_.clear();
      appendFoldedCase(window_, bytes.substr(bytes.size() - keep));
    }
  } else {
    appendFoldedCase(window_, bytes);
    markFoundInWindow();
  }
  window_.erase(0, window_.size() - std::min(window_.size(), keep));
}

bool OutputSearch::searchAsciiLocked(std::string_view bytes) {
  bool ascii = false;  // known once a search went through the whole write
  for (Wanted& wanted : wanted_) {
    if (wanted.found) continue;
    switch (searchAscii(bytes, wanted.folded)) {
      case AsciiSearch::kFound:
        wanted.found = true;
        --unfound_;
        break;
      case AsciiSearch::kAbsent:
        ascii = true;
        break;
      case AsciiSearch::kNotAscii:
        return false;
    }
  }
  // With every text found nothing more is searched, and the window does not matter.
  return ascii || unfound_ == 0;
}

void OutputSearch::markFoundInWindow() {
  for (Wanted& wanted : wanted_) {
    if (wanted.found || !occursIn(window_, wanted.folded)) continue;
    wanted.found = true;
    --unfound_;
  }
}

}  // namespace morvek::tasks
