#pragma once

#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace morvek::base {

// Sixteen bytes as one value, which GCC and Clang compute on with vector instructions on any
// processor (SSE2, NEON): comparisons give 0xFF in each byte where they hold, else 0.
using Bytes16 = uint8_t __attribute__((vector_size(16)));

inline Bytes16 load16(const char* at) {
  Bytes16 bytes;
  std::memcpy(&bytes, at, sizeof bytes);
  return bytes;
}

// Bytes16 from a comparison's result (of signed bytes).
template <typename Compared>
Bytes16 asBytes16(Compared compared) {
  return reinterpret_cast<Bytes16>(compared);
}

inline bool anyByteSet(Bytes16 bytes) {
  uint64_t halves[2];
  std::memcpy(halves, &bytes, sizeof halves);
  return (halves[0] | halves[1]) != 0;
}

// Bit i set where byte i of a comparison's result (0xFF or 0) is set.
inline uint32_t bitsOf(Bytes16 compared) {
#if defined(__SSE2__)
  return static_cast<uint32_t>(_mm_movemask_epi8(reinterpret_cast<__m128i>(compared)));
#else
  uint64_t halves[2];
  std::memcpy(halves, &compared, sizeof halves);
  // Gathers the lowest bit of each byte into the top byte (no two products overlap).
  const auto gather = [](uint64_t half) {
    return static_cast<uint32_t>(((half & 0x0101010101010101) * 0x0102040810204080) >> 56);
  };
  return gather(halves[0]) | gather(halves[1]) << 8;
#endif
}

}  // namespace morvek::base
