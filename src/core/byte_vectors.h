// Sixteen or thirty-two bytes at a time in one vector: the lane arithmetic of the class
// statistics (class_statistics.cpp), in GCC's vector extensions, which every compiler that
// builds tileview (g++, mingw, emscripten's clang) turns into the machine's vector
// instructions (SSE2 on x86-64, AVX2 where a caller is built for it) or into plain words where
// there are none, with the same results. Each lane is one byte of the image. Start with Lanes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace byte_vectors {

// The vector types of N bytes: Bytes, a byte a lane, Signed, the same bytes as signed lanes
// (x86 compares those in one instruction, unsigned ones in two), and Words, the same bits as
// 64-bit lanes.
template <std::size_t N> struct Lanes;
template <> struct Lanes<16> {
  using Bytes = std::uint8_t __attribute__((vector_size(16)));
  using Signed = std::int8_t __attribute__((vector_size(16)));
  using Words = std::uint64_t __attribute__((vector_size(16)));
};
template <> struct Lanes<32> {
  using Bytes = std::uint8_t __attribute__((vector_size(32)));
  using Signed = std::int8_t __attribute__((vector_size(32)));
  using Words = std::uint64_t __attribute__((vector_size(32)));
};
template <std::size_t N> using Bytes = typename Lanes<N>::Bytes;

template <std::size_t N> inline Bytes<N> load(const std::uint8_t *bytes) {
  Bytes<N> vector;
  std::memcpy(&vector, bytes, sizeof vector);
  return vector; // lane k is bytes[k]
}

// Every lane `byte`.
template <std::size_t N> inline Bytes<N> splat(std::uint8_t byte) {
  return Bytes<N>{} + byte;
}

// The vector's 64-bit lanes shifted right (left) by `bits`: bits of each byte lane's upper
// (lower) neighbour come into its top (bottom) bits, so every caller masks them away. Cheaper
// than a shift of each byte lane, which x86 does not have.
template <std::size_t N> inline Bytes<N> shift_right(const Bytes<N> &vector, int bits) {
  using Words = typename Lanes<N>::Words;
  return reinterpret_cast<Bytes<N>>(reinterpret_cast<Words>(vector) >> bits);
}
template <std::size_t N> inline Bytes<N> shift_left(const Bytes<N> &vector, int bits) {
  using Words = typename Lanes<N>::Words;
  return reinterpret_cast<Bytes<N>>(reinterpret_cast<Words>(vector) << bits);
}

// One more in each lane of `counts` where `mask` (a comparison of two Bytes<N>, all ones in
// the lanes where it holds) holds.
template <std::size_t N, typename Mask>
inline void count_where(Bytes<N> &counts, const Mask &mask) {
  counts -= reinterpret_cast<Bytes<N>>(mask);
}

// For each 2-bit pixel of `x` (an XOR of two vectors), bit 0 of the pixel set when the pixels
// differed; the neighbour's bit that the shift brings into bit 7 is masked off.
template <std::size_t N> inline Bytes<N> pixels_differ(const Bytes<N> &x) {
  return (x | shift_right<N>(x, 1)) & splat<N>(0x55);
}

// The sums of each lane's 2-bit fields in pairs, a nibble each: fields 0 and 1 in the low
// nibble, 2 and 3 in the high one (each field 0..3, so 0..6 a nibble).
template <std::size_t N> inline Bytes<N> nibble_sums(const Bytes<N> &fields) {
  return (fields & splat<N>(0x33)) + (shift_right<N>(fields, 2) & splat<N>(0x33));
}

// The sum of each lane's two nibbles (each 0..15).
template <std::size_t N> inline Bytes<N> nibbles_added(const Bytes<N> &nibbles) {
  return (nibbles & splat<N>(0x0f)) + (shift_right<N>(nibbles, 4) & splat<N>(0x0f));
}

// The sum of each lane's four 2-bit fields (each 0..3, so 0..12 a lane).
template <std::size_t N> inline Bytes<N> field_sums(const Bytes<N> &fields) {
  return nibbles_added<N>(nibble_sums<N>(fields));
}

// The sum of lanes k and k + 16, each at most 127, in lane k: per residue for a vector loaded
// from a multiple of 16.
template <std::size_t N> inline Bytes<16> by_residue(const Bytes<N> &counts) {
  Bytes<16> sums{}, half;
  for (std::size_t first = 0; first < N; first += 16) {
    std::memcpy(&half, reinterpret_cast<const std::uint8_t *>(&counts) + first, sizeof half);
    sums += half;
  }
  return sums;
}

// Per-residue counts of a whole block, 16-bit lanes (a residue's count is at most 256), and
// the same as the 32-bit counts they are handed back in.
using ResidueCounts = std::uint16_t __attribute__((vector_size(32)));
using ResidueTotals = std::int32_t __attribute__((vector_size(64)));

// A vector of per-residue counts (see by_residue) widened and added to `counts`: whole
// vectors, not one lane at a time.
inline void add_lanes(const Bytes<16> &counts, ResidueCounts &totals) {
  totals += __builtin_convertvector(counts, ResidueCounts);
}

// The counts as 32-bit totals into `totals[0..15]`.
inline void put_lanes(const ResidueCounts &counts, std::int32_t *totals) {
  const ResidueTotals wide = __builtin_convertvector(counts, ResidueTotals);
  std::memcpy(totals, &wide, sizeof wide);
}

// All ones in the lanes that hold a byte from `low` to `high` (low <= high): one addition and
// one signed comparison, where an unsigned range takes a subtraction, a minimum and a compare.
template <std::size_t N>
inline Bytes<N> in_range(const Bytes<N> &word, std::uint8_t low, std::uint8_t high) {
  using Signed = typename Lanes<N>::Signed;
  // Moved so that `low` lands on -128: the range is then everything up to `high`'s place.
  const auto shift = static_cast<std::uint8_t>(0x80 - low);
  const auto last = static_cast<std::int8_t>(static_cast<std::uint8_t>(high + shift));
  return reinterpret_cast<Bytes<N>>(reinterpret_cast<Signed>(word + shift) <= last);
}

// The sum of all lanes: on x86-64 by the instruction that sums 8 bytes' distances from zero
// (psadbw) into each 64-bit lane, elsewhere by shifts and masks. The 32-lane sum is the AVX2
// paths' own, so that no vector of theirs crosses a function without AVX between them.
#if defined(__x86_64__) && defined(__GNUC__)
inline std::int64_t lane_total(const Bytes<16> &counts) {
  const auto sums = reinterpret_cast<Lanes<16>::Words>(
      _mm_sad_epu8(reinterpret_cast<__m128i>(counts), __m128i{}));
  return static_cast<std::int64_t>(sums[0] + sums[1]);
}
[[gnu::target("avx2")]] inline std::int64_t lane_total(const Bytes<32> &counts) {
  const auto sums = reinterpret_cast<Lanes<32>::Words>(
      _mm256_sad_epu8(reinterpret_cast<__m256i>(counts), __m256i{}));
  return static_cast<std::int64_t>(sums[0] + sums[1] + sums[2] + sums[3]);
}
#else
template <std::size_t N> inline std::int64_t lane_total_by_shifts(const Bytes<N> &counts) {
  using Words = typename Lanes<N>::Words;
  const Words words = reinterpret_cast<Words>(counts);
  const Words pairs = (words & 0x00ff00ff00ff00ffULL) + ((words >> 8) & 0x00ff00ff00ff00ffULL);
  const Words quads = (pairs & 0x0000ffff0000ffffULL) + ((pairs >> 16) & 0x0000ffff0000ffffULL);
  const Words sums = (quads & 0xffffffffULL) + (quads >> 32);
  std::int64_t total = 0;
  for (std::size_t word = 0; word < N / 8; ++word)
    total += static_cast<std::int64_t>(sums[word]);
  return total;
}
// Overloads, not a template: a vector type's lane count cannot be deduced.
inline std::int64_t lane_total(const Bytes<16> &counts) {
  return lane_total_by_shifts<16>(counts);
}
inline std::int64_t lane_total(const Bytes<32> &counts) {
  return lane_total_by_shifts<32>(counts);
}
#endif

} // namespace byte_vectors
