// Eight bytes at a time in a 64-bit word: the lane arithmetic the classifier's statistics
// share (classify.cpp for the classes, tile_phase.cpp for the phase). Portable C++, no
// vector instructions; each lane is one byte of the image. Start with load.
#pragma once

#include <cstdint>
#include <cstring>

namespace byte_lanes {

constexpr std::uint64_t lanes(std::uint8_t byte) {
  return 0x0101010101010101ULL * byte;
}

inline std::uint64_t load(const std::uint8_t *bytes) {
  std::uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  return word; // little-endian: lane k is bytes[k]
}

// The lanes of `word` that hold `byte`: 0x80 in each, 0 elsewhere (exact, no false lanes).
inline std::uint64_t lanes_equal(std::uint64_t word, std::uint8_t byte) {
  const std::uint64_t x = word ^ lanes(byte);
  return ~(((x & lanes(0x7f)) + lanes(0x7f)) | x) & lanes(0x80);
}

// The set bits of `x`. The x86-64 baseline has no popcnt instruction, and std::popcount
// there is a call to a library routine that took a fifth of the classing's time.
inline int bit_count(std::uint64_t x) {
  x -= (x >> 1) & lanes(0x55);
  x = (x & lanes(0x33)) + ((x >> 2) & lanes(0x33));
  x = (x + (x >> 4)) & lanes(0x0f);
  return static_cast<int>((x * lanes(0x01)) >> 56);
}

// For each 2-bit pixel of `x` (an XOR of two words), bit 0 of the pixel set when the pixels
// differed.
inline std::uint64_t pixels_differ(std::uint64_t x) {
  return (x | (x >> 1)) & lanes(0x55);
}

// Four pixels per byte lane, one bit each at bits 0, 2, 4, 6: their count in each lane, 0..4.
inline std::uint64_t count_in_lanes(std::uint64_t bits) {
  const std::uint64_t pairs = (bits & lanes(0x33)) + ((bits >> 2) & lanes(0x33));
  return (pairs & lanes(0x0f)) + ((pairs >> 4) & lanes(0x0f));
}

// The sum of a word's eight byte lanes.
inline std::int64_t lane_total(std::uint64_t counts) {
  const std::uint64_t pairs =
      (counts & 0x00ff00ff00ff00ffULL) + ((counts >> 8) & 0x00ff00ff00ff00ffULL);
  return static_cast<std::int64_t>((pairs * 0x0001000100010001ULL) >> 48);
}

// Adds the lanes of a word of per-lane counts to totals[first .. first + 7].
inline void add_lanes(std::uint64_t counts, std::int64_t *totals) {
  for (int lane = 0; lane < 8; ++lane)
    totals[lane] += static_cast<std::int64_t>((counts >> (8 * lane)) & 0xff);
}

} // namespace byte_lanes
