// The class statistics of class_statistics.h, each a template over the vector width
// (byte_vectors.h) with a plain loop for the bytes left over; built once for the 16 bytes
// every machine has and, on x86-64, once more for AVX2's 32, chosen when the program starts.
// Start with count_differences.
#include "class_statistics.h"

#if defined(__x86_64__) && !defined(_WIN32)
// The 32-byte vectors never cross a call: each path is built whole, every template inlined
// into it (see Paths below), so the warning that a call's ABI changes with AVX does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

#include "byte_vectors.h"

#include <cstring>
#include <iterator>
#include <utility>

namespace {

using namespace byte_vectors;

// The count of bytes nearly every call is for: a whole block of the image (classify.h's
// block_bytes). Each path has a copy of each statistic for it, built with the count as a
// constant, so that its loops' bounds and the masks of its last vectors are worked out
// when it is compiled.
constexpr std::size_t whole_block = 1024;

// Lanes 0..N-1: each lane its number.
template <std::size_t N> Bytes<N> lane_numbers() {
  Bytes<N> numbers{};
  for (std::size_t lane = 0; lane < N; ++lane)
    numbers[lane] = static_cast<std::uint8_t>(lane);
  return numbers;
}

// The bytes from `at` shifted by one pixel: lane k holds pixels 1..3 of byte at + k and pixel 0
// of byte at + k + 1, so that an XOR with the bytes pairs each pixel with the next one along the
// row, three inside the byte and one across into the next. A 64-bit lane's pixels follow one
// another as the bytes' do, so a shift of the lanes brings each byte's next pixel in, but the
// top byte's, which is the first pixel of the 64-bit lane eight bytes on.
template <std::size_t N> Bytes<N> next_pixels(const std::uint8_t *at, const Bytes<N> &word) {
  return shift_right<N>(word, 2) | shift_left<N>(load<N>(at + 8), 62);
}

// What the differences are counted into: the residues' counts in vectors, written out as
// Differences once at the end, so that neither is cleared or added to a lane at a time.
struct DifferenceTally {
  std::int32_t inside = 0;
  ResidueCounts across{}, down{};
};

// The differing pixel pairs of three vectors from bytes + i on, added into the 2-bit fields of
// `down` (two bytes on) and `along` (inside a byte and across to the next), which three vectors
// cannot overflow; `i` moves past them.
template <std::size_t N>
void add_three_vectors(const std::uint8_t *bytes, std::size_t &i, Bytes<N> &down, Bytes<N> &along) {
  for (int k = 0; k < 3; ++k, i += N) {
    const Bytes<N> word = load<N>(bytes + i);
    along += pixels_differ<N>(word ^ next_pixels<N>(bytes + i, word));
    down += pixels_differ<N>(word ^ load<N>(bytes + i + 2));
  }
}

// Differences of whole vectors from `i` (a multiple of 16) while each vector's bytes eight on
// are in the block (see next_pixels); returns where it stopped. The pixel pairs' differences are
// added up in their 2-bit fields over three vectors (at most 3 a field), those sums in nibbles over
// two such threes (at most 12 a nibble) before they are counted, and the counts kept in the lanes
// before they are added by residue: at most 4 pairs a lane a vector, so 31 vectors fit, and
// the two lanes of a residue in a 32-byte vector then fit in one.
template <std::size_t N>
std::size_t differences_vectorwise(const std::uint8_t *bytes, std::size_t i, std::size_t count,
                                   DifferenceTally &out) {
  while (i + N + 8 <= count) {
    Bytes<N> down{}, along{}, across{}; // along: inside and across pairs together
    std::size_t vectors = 0;
    for (; vectors + 6 <= 31 && i + 6 * N + 8 <= count; vectors += 6) {
      Bytes<N> down_nibbles{}, along_nibbles{};
      for (int three = 0; three < 2; ++three) {
        Bytes<N> down_fields{}, along_fields{};
        add_three_vectors<N>(bytes, i, down_fields, along_fields);
        down_nibbles += nibble_sums<N>(down_fields);
        along_nibbles += nibble_sums<N>(along_fields);
        across += shift_right<N>(along_fields, 6) & splat<N>(3);
      }
      down += nibbles_added<N>(down_nibbles);
      along += nibbles_added<N>(along_nibbles);
    }
    for (; vectors + 3 <= 31 && i + 3 * N + 8 <= count; vectors += 3) {
      Bytes<N> down_fields{}, along_fields{};
      add_three_vectors<N>(bytes, i, down_fields, along_fields);
      down += field_sums<N>(down_fields);
      along += field_sums<N>(along_fields);
      across += shift_right<N>(along_fields, 6) & splat<N>(3);
    }
    for (; vectors < 31 && i + N + 8 <= count; ++vectors, i += N) {
      const Bytes<N> word = load<N>(bytes + i);
      const Bytes<N> along_bits = pixels_differ<N>(word ^ next_pixels<N>(bytes + i, word));
      down += field_sums<N>(pixels_differ<N>(word ^ load<N>(bytes + i + 2)));
      along += field_sums<N>(along_bits);
      across += shift_right<N>(along_bits, 6) & splat<N>(1);
    }
    out.inside += static_cast<std::int32_t>(lane_total(along) - lane_total(across));
    add_lanes(by_residue<N>(across), out.across);
    add_lanes(by_residue<N>(down), out.down);
  }
  return i;
}

// The block's last whole vector, from `i` = count - N, as a whole block ends: as
// differences_vectorwise counts it, but the bytes after the block that its loads would read
// are not there, so each byte's next pixel and the byte two on come from the vector itself,
// by shifts of its 64-bit lanes, and the pairs that reach past the block are masked off.
template <std::size_t N>
void differences_of_last_vector(const std::uint8_t *bytes, std::size_t i, DifferenceTally &out) {
  using Words = typename Lanes<N>::Words;
  const Bytes<N> word = load<N>(bytes + i);
  const Words words = reinterpret_cast<Words>(word);
  Words above{}; // each 64-bit lane the one above it; the top one, past the block, nothing
  for (std::size_t lane = 0; lane + 1 < N / 8; ++lane)
    above[lane] = words[lane + 1];
  const Bytes<N> after = reinterpret_cast<Bytes<N>>(above);
  const Bytes<N> next = shift_right<N>(word, 2) | shift_left<N>(after, 62);
  const Bytes<N> two_on = shift_right<N>(word, 16) | shift_left<N>(after, 48);
  Bytes<N> along_pairs = splat<N>(0x55), down_pairs = splat<N>(0xff);
  along_pairs[N - 1] = 0x15; // the last byte's across pair
  down_pairs[N - 2] = down_pairs[N - 1] = 0;
  const Bytes<N> along = pixels_differ<N>(word ^ next) & along_pairs;
  const Bytes<N> across = shift_right<N>(along, 6) & splat<N>(1);
  out.inside += static_cast<std::int32_t>(lane_total(field_sums<N>(along)) - lane_total(across));
  add_lanes(by_residue<N>(across), out.across);
  add_lanes(by_residue<N>(field_sums<N>(pixels_differ<N>(word ^ two_on) & down_pairs)), out.down);
}

// The last bytes from `i` (a multiple of 16), too few for a whole vector and the eight bytes
// after it (fewer than 40): 16 at a time from a copy with nothing after them, the pairs that
// reach past the block masked off.
void differences_of_rest(const std::uint8_t *bytes, std::size_t i, std::size_t count,
                         DifferenceTally &out) {
  std::uint8_t copy[64] = {};
  std::memcpy(copy, bytes + i, count - i);
  const Bytes<16> lane = lane_numbers<16>();
  Bytes<16> along_counts{}, across{}, down{};
  for (std::size_t at = 0; i + at < count; at += 16) {
    const auto rest = static_cast<std::uint8_t>(count - i - at);
    const Bytes<16> in_block = reinterpret_cast<Bytes<16>>(lane < rest);
    const Bytes<16> next_in_block = reinterpret_cast<Bytes<16>>(lane + 1 < rest);
    const Bytes<16> two_on_in_block = reinterpret_cast<Bytes<16>>(lane + 2 < rest);
    const Bytes<16> word = load<16>(copy + at);
    const Bytes<16> along = pixels_differ<16>(word ^ next_pixels<16>(copy + at, word)) &
                            ((in_block & splat<16>(0x15)) | (next_in_block & splat<16>(0x40)));
    along_counts += field_sums<16>(along);
    across += shift_right<16>(along, 6) & splat<16>(1);
    down += field_sums<16>(pixels_differ<16>(word ^ load<16>(copy + at + 2)) & two_on_in_block);
  }
  out.inside += static_cast<std::int32_t>(lane_total(along_counts) - lane_total(across));
  add_lanes(across, out.across);
  add_lanes(down, out.down);
}

template <std::size_t N> DifferenceTally tally_of(const std::uint8_t *bytes, std::size_t count) {
  DifferenceTally tally;
  const std::size_t i = differences_vectorwise<N>(bytes, 0, count, tally);
  if (count - i == N)
    differences_of_last_vector<N>(bytes, i, tally);
  else
    differences_of_rest(bytes, i, count, tally);
  return tally;
}

Differences as_differences(const DifferenceTally &tally) {
  Differences out;
  out.inside = tally.inside;
  put_lanes(tally.across, out.across.data());
  put_lanes(tally.down, out.down.data());
  return out;
}

template <std::size_t N> Differences differences(const std::uint8_t *bytes, std::size_t count) {
  return as_differences(tally_of<N>(bytes, count));
}

template <std::size_t N> WayCounts way_differences(const std::uint8_t *bytes, std::size_t count) {
  return ways_of(as_differences(tally_of<N>(bytes, count)));
}

#if defined(__x86_64__) && !defined(_WIN32)
// ways_of in the tally's own 16-bit lanes, a residue a lane: the sums of each parity's across
// pairs and of all the down pairs by adding the lanes up as 32-bit pairs of lanes (even
// residue low, odd high), and each residue's next down count by a rotation of the lanes (the
// 16-bit lanes hold every count: a block's pairs are fewer than 8,192). Writing the counts
// out as 32-bit Differences and putting the ways together from them took 70 instructions a
// block more (1,885 for the class of a random block, now 1,815).
[[gnu::target("avx2")]] inline __m128i pair_sums(__m256i counts) {
  // Every 32-bit lane: the sum of the even lanes in its low half, of the odd ones in its high.
  __m128i sums = _mm_add_epi32(_mm256_castsi256_si128(counts), _mm256_extracti128_si256(counts, 1));
  sums = _mm_add_epi32(sums, _mm_shuffle_epi32(sums, 0x4e));
  return _mm_add_epi32(sums, _mm_shuffle_epi32(sums, 0xb1));
}
[[gnu::target("avx2")]] void put_ways_avx2(const DifferenceTally &tally, WayCounts &ways) {
  __m256i across, down;
  std::memcpy(&across, &tally.across, sizeof across);
  std::memcpy(&down, &tally.down, sizeof down);
  const __m256i across_of_parity = _mm256_broadcastd_epi32(pair_sums(across));
  const __m128i down_pairs = pair_sums(down);
  const __m256i all_down =
      _mm256_broadcastw_epi16(_mm_add_epi32(down_pairs, _mm_srli_epi32(down_pairs, 16)));
  const __m256i next_down =
      _mm256_alignr_epi8(_mm256_permute2x128_si256(down, down, 0x01), down, 2);
  const __m256i all =
      _mm256_add_epi16(_mm256_add_epi16(_mm256_set1_epi16(static_cast<std::int16_t>(tally.inside)),
                                        across_of_parity),
                       all_down);
  const __m256i seams = _mm256_add_epi16(down, next_down);
  _mm256_storeu_si256(reinterpret_cast<__m256i *>(ways.data()), _mm256_sub_epi16(all, seams));
}
#endif

// Whether any bit of the vector is set.
template <std::size_t N> bool any_set(const Bytes<N> &vector) {
  using Words = typename Lanes<N>::Words;
  const Words words = reinterpret_cast<Words>(vector);
  std::uint64_t any = 0;
  for (std::size_t word = 0; word < N / 8; ++word)
    any |= words[word];
  return any != 0;
}

// The first vector against the first byte, where the bytes of a block that is not blank
// nearly always differ, then the differences of the rest gathered into one vector and looked
// at once; the last vector may overlap the one before.
template <std::size_t N> bool one_value(const std::uint8_t *bytes, std::size_t count) {
  if (count < N)
    return count == 0 || std::memcmp(bytes, bytes + 1, count - 1) == 0;
  // The first byte in every lane, by 64-bit lanes: a byte lane at a time would be built lane
  // by lane.
  using Words = typename Lanes<N>::Words;
  const Bytes<N> first =
      reinterpret_cast<Bytes<N>>(Words{} + std::uint64_t{0x0101010101010101} * bytes[0]);
  Bytes<N> differ = load<N>(bytes) ^ first;
  if (any_set<N>(differ))
    return false;
  std::size_t i = N;
  for (; i + 4 * N <= count; i += 4 * N)
    differ |= (load<N>(bytes + i) ^ first) | (load<N>(bytes + i + N) ^ first) |
              (load<N>(bytes + i + 2 * N) ^ first) | (load<N>(bytes + i + 3 * N) ^ first);
  for (; i + N <= count; i += N)
    differ |= load<N>(bytes + i) ^ first;
  return !any_set<N>(differ | (load<N>(bytes + count - N) ^ first));
}

bool text_byte(std::uint8_t b) {
  return (b >= 0x20 && b < 0x7f) || b == '\n' || b == '\t' || b == '\r';
}

// One more in each lane of `counts` that holds a text byte: printable ASCII by one range
// compare, and the tab, line feed and carriage return. With AVX2 those three by one lookup in
// a table of the 16 bytes below 0x10, which a saturating addition of 0x70 keeps in place and
// pushes every other byte out of (a lookup whose index has its top bit set gives 0): two
// instructions where three compares and two ORs took five. With the range's compare and the
// loop unrolled, a text block's count takes 500 instructions where it took 666. The AVX2 one
// hands nothing back in a vector, so that no 32-byte vector crosses from AVX2 code to code
// without it, and exists only where the AVX2 paths do.
#if defined(__x86_64__) && !defined(_WIN32)
[[gnu::target("avx2")]] inline void count_text_bytes_avx2(Bytes<32> &counts,
                                                          const Bytes<32> &word) {
  const Bytes<32> table = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 0, 0, 0xff, 0, 0,
                           0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 0, 0, 0xff, 0, 0};
  const auto bytes = reinterpret_cast<__m256i>(word);
  const __m256i index = _mm256_adds_epu8(bytes, _mm256_set1_epi8(0x70));
  const __m256i controls = _mm256_shuffle_epi8(reinterpret_cast<__m256i>(table), index);
  // in_range's compare (0x20..0x7e moved to -128..-34), spelt out: a call that hands back a
  // vector would cross into code built without AVX.
  const __m256i printable =
      _mm256_cmpgt_epi8(_mm256_set1_epi8(-33), _mm256_add_epi8(bytes, _mm256_set1_epi8(0x60)));
  counts -= reinterpret_cast<Bytes<32>>(_mm256_or_si256(printable, controls));
}
#endif
template <std::size_t N> void count_text_bytes(Bytes<N> &counts, const Bytes<N> &word) {
#if defined(__x86_64__) && !defined(_WIN32)
  if constexpr (N == 32) {
    count_text_bytes_avx2(counts, word);
    return;
  }
#endif
  count_where<N>(counts,
                 in_range<N>(word, 0x20, 0x7e) | (word == '\t') | (word == '\n') | (word == '\r'));
}

// The text bytes and breaks of whole vectors from `i` up to `end`, added to `out`; returns
// where it stopped. A lane counts at most one a vector, and a block has at most 64 vectors, so
// the lanes are added up once, at the end.
template <std::size_t N>
std::size_t text_vectorwise(const std::uint8_t *bytes, std::size_t i, std::size_t end,
                            TextCount &out) {
  Bytes<N> text{}, breaks{};
#pragma GCC unroll 4
  for (; i + N <= end; i += N) {
    const Bytes<N> word = load<N>(bytes + i);
    const auto is_break = (word == ' ') | (word == '\n');
    count_text_bytes<N>(text, word);
    count_where<N>(breaks, is_break);
  }
  out.text += lane_total(text);
  out.breaks += lane_total(breaks);
  return i;
}

// Looked at once after the first 128 bytes, which tell nearly every block that is no text,
// and then at the end: adding up the lanes more often cost more than the bytes it spared.
template <std::size_t N>
TextCount text(const std::uint8_t *bytes, std::size_t count, std::int64_t most_other) {
  constexpr std::size_t first_look = 128;
  TextCount out;
  std::size_t i = 0;
  if (count >= first_look) {
    i = text_vectorwise<N>(bytes, 0, first_look, out);
    if (static_cast<std::int64_t>(i) - out.text > most_other) {
      out.seen = static_cast<std::int64_t>(i);
      return out;
    }
  }
  for (i = text_vectorwise<N>(bytes, i, count, out); i < count; ++i) {
    out.text += text_byte(bytes[i]);
    out.breaks += bytes[i] == ' ' || bytes[i] == '\n';
  }
  out.seen = static_cast<std::int64_t>(count);
  return out;
}

// The repeats of the vector at `bytes`, at every lag: at most 8 a lane (one a lag).
template <std::size_t N> void add_repeats_of_vector(const std::uint8_t *bytes, Bytes<N> &hits) {
  const Bytes<N> word = load<N>(bytes);
  for (const std::size_t lag : repeat_lags)
    count_where<N>(hits, word == load<N>(bytes + lag));
}

// Repeats of the bytes of whole vectors from `i` while each vector's bytes farthest_repeat on
// are in the block, and no further than `end`; returns where it stopped.
template <std::size_t N>
std::size_t repeats_vectorwise(const std::uint8_t *bytes, std::size_t i, std::size_t end,
                               std::size_t count, std::int64_t &total) {
  Bytes<N> hits{}; // 256 + farthest_repeat bytes fit
  for (; i + N + farthest_repeat <= count && i + N <= end; i += N)
    add_repeats_of_vector<N>(bytes + i, hits);
  total += lane_total(hits);
  return i;
}

// The repeats of the last bytes from `i`, too few for a whole vector and the bytes
// farthest_repeat after it (fewer than 16 + farthest_repeat): 16 at a time from a copy with
// nothing after them, the pairs that reach past the block masked off.
std::int64_t repeats_of_rest(const std::uint8_t *bytes, std::size_t i, std::size_t count) {
  constexpr std::size_t most_rest = 16 + farthest_repeat - 1;
  std::uint8_t copy[most_rest + farthest_repeat + 16] = {};
  std::memcpy(copy, bytes + i, count - i);
  const auto rest = static_cast<std::uint8_t>(count - i);
  const Bytes<16> lane = lane_numbers<16>();
  Bytes<16> hits{};
  for (std::size_t at = 0; at + nearest_repeat < count - i; at += 16) {
    const Bytes<16> word = load<16>(copy + at);
    for (const std::size_t lag : repeat_lags) {
      const auto in_block = lane + static_cast<std::uint8_t>(at + lag) < rest;
      count_where<16>(hits, (word == load<16>(copy + at + lag)) & in_block);
    }
  }
  return lane_total(hits);
}

// The repeats `lag` apart of the pairs whose first byte is at `from` or after: whole vectors
// while they fit, then the vector whose pairs end at the block's end, less its lanes counted
// already. Every load lies in the block (count >= lag + N), and no copy is made. Inlined, so
// that where the bounds are constants (repeats_of_whole_block) the loop's and the mask's are.
template <std::size_t N>
[[gnu::always_inline]] inline void add_repeats_of_lag(const std::uint8_t *bytes, Bytes<N> &hits,
                                                      std::size_t lag, std::size_t from,
                                                      std::size_t count) {
  std::size_t at = from;
#pragma GCC unroll 4
  for (; at + N + lag <= count; at += N)
    count_where<N>(hits, load<N>(bytes + at) == load<N>(bytes + at + lag));
  if (at + lag < count) {
    const std::size_t last = count - lag - N; // its lanes below at - last are counted
    const auto fresh = lane_numbers<N>() >= static_cast<std::uint8_t>(at - last);
    count_where<N>(hits, (load<N>(bytes + last) == load<N>(bytes + last + lag)) & fresh);
  }
}

// The repeats of the pairs whose first byte is at `i` or after, where every lag's pairs from
// `i` no longer fit whole vectors: a lag at a time (count >= farthest_repeat + N).
template <std::size_t N>
std::int64_t repeats_lag_by_lag(const std::uint8_t *bytes, std::size_t i, std::size_t count) {
  Bytes<N> hits{}; // at most 8 lags of fewer than 4 vectors a lane
  for (const std::size_t lag : repeat_lags)
    add_repeats_of_lag<N>(bytes, hits, lag, i, count);
  return lane_total(hits);
}

// The repeats of a whole block, as `repeats` counts them, looked at after the same 256-byte
// rounds; but with every bound a constant each round's vectors are laid out one after
// another, with no test of a bound between them, and the last vectors' masks are constants:
// 580 instructions for a random block where the loops took 1,210.
template <std::size_t N, std::size_t Vectors>
void add_repeats_of_vectors(const std::uint8_t *bytes, Bytes<N> &hits) {
#pragma GCC unroll 16
  for (std::size_t i = 0; i < Vectors * N; i += N)
    add_repeats_of_vector<N>(bytes + i, hits);
}

template <std::size_t N>
std::int64_t repeats_of_whole_block(const std::uint8_t *bytes, std::int64_t most) {
  constexpr std::size_t round = 256, count = whole_block;
  // From here on some lag's vector would reach past the block.
  constexpr std::size_t body = (count - farthest_repeat - N) / N * N + N;
  std::int64_t total = 0;
  std::size_t first = 0;
  for (; first + round <= body; first += round) {
    Bytes<N> hits{}; // at most 8 a lane a vector, 16 vectors of 16 bytes a round
    add_repeats_of_vectors<N, round / N>(bytes + first, hits);
    total += lane_total(hits);
    if (first + round + farthest_repeat <= count && total > most)
      return total;
  }
  Bytes<N> hits{}; // and at most 8 lags of fewer than 4 vectors a lane
  add_repeats_of_vectors<N, body % round / N>(bytes + first, hits);
  [&]<std::size_t... Lag>(std::index_sequence<Lag...>) {
    (add_repeats_of_lag<N>(bytes, hits, repeat_lags[Lag], body, count), ...);
  }
  (std::make_index_sequence<std::size(repeat_lags)>{});
  return total + lane_total(hits);
}

template <std::size_t N>
std::int64_t repeats(const std::uint8_t *bytes, std::size_t count, std::int64_t most) {
  constexpr std::size_t round = 256;
  std::int64_t total = 0;
  std::size_t i = 0;
  while (i + round + farthest_repeat <= count) {
    i = repeats_vectorwise<N>(bytes, i, i + round, count, total);
    if (total > most)
      return total;
  }
  i = repeats_vectorwise<N>(bytes, i, count, count, total);
  if (count >= farthest_repeat + N)
    return total + repeats_lag_by_lag<N>(bytes, i, count);
  if constexpr (N > 16)
    i = repeats_vectorwise<16>(bytes, i, count, count, total);
  return total + repeats_of_rest(bytes, i, count);
}

struct Paths {
  bool (*one_value)(const std::uint8_t *, std::size_t);
  Differences (*differences)(const std::uint8_t *, std::size_t);
  WayCounts (*ways)(const std::uint8_t *, std::size_t);
  TextCount (*text)(const std::uint8_t *, std::size_t, std::int64_t);
  std::int64_t (*repeats)(const std::uint8_t *, std::size_t, std::int64_t);
};

// Each path built whole, every template inlined into it, so that the AVX2 one is AVX2
// throughout.
[[gnu::flatten]] bool one_value16(const std::uint8_t *bytes, std::size_t count) {
  return one_value<16>(bytes, count);
}
[[gnu::flatten]] Differences differences16(const std::uint8_t *bytes, std::size_t count) {
  return differences<16>(bytes, count);
}
[[gnu::flatten]] WayCounts ways16(const std::uint8_t *bytes, std::size_t count) {
  return way_differences<16>(bytes, count);
}
[[gnu::flatten]] TextCount text16(const std::uint8_t *bytes, std::size_t count,
                                  std::int64_t most_other) {
  return text<16>(bytes, count, most_other);
}
[[gnu::flatten]] std::int64_t repeats16(const std::uint8_t *bytes, std::size_t count,
                                        std::int64_t most) {
  return count == whole_block ? repeats_of_whole_block<16>(bytes, most)
                              : repeats<16>(bytes, count, most);
}
constexpr Paths baseline_paths = {one_value16, differences16, ways16, text16, repeats16};

// Not on Windows, where GCC cannot keep the stack aligned for AVX's spills.
#if defined(__x86_64__) && !defined(_WIN32)
[[gnu::flatten, gnu::target("avx2")]] bool one_value32(const std::uint8_t *bytes,
                                                       std::size_t count) {
  return one_value<32>(bytes, count);
}
[[gnu::flatten, gnu::target("avx2")]] Differences differences32(const std::uint8_t *bytes,
                                                                std::size_t count) {
  return differences<32>(bytes, count);
}
[[gnu::flatten, gnu::target("avx2")]] WayCounts ways32(const std::uint8_t *bytes,
                                                       std::size_t count) {
  WayCounts ways;
  put_ways_avx2(tally_of<32>(bytes, count), ways);
  return ways;
}
[[gnu::flatten, gnu::target("avx2")]] TextCount text32(const std::uint8_t *bytes, std::size_t count,
                                                       std::int64_t most_other) {
  return text<32>(bytes, count, most_other);
}
[[gnu::flatten, gnu::target("avx2")]] std::int64_t repeats32(const std::uint8_t *bytes,
                                                             std::size_t count, std::int64_t most) {
  return count == whole_block ? repeats_of_whole_block<32>(bytes, most)
                              : repeats<32>(bytes, count, most);
}
constexpr Paths avx2_paths = {one_value32, differences32, ways32, text32, repeats32};

Paths widest_paths() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") ? avx2_paths : baseline_paths;
}
#else
Paths widest_paths() {
  return baseline_paths;
}
#endif

Paths chosen = widest_paths();

} // namespace

bool one_byte_value(const std::uint8_t *bytes, std::size_t count) {
  return chosen.one_value(bytes, count);
}

Differences count_differences(const std::uint8_t *bytes, std::size_t count) {
  return chosen.differences(bytes, count);
}

WayCounts count_way_differences(const std::uint8_t *bytes, std::size_t count) {
  return chosen.ways(bytes, count);
}

WayCounts ways_of(const Differences &counts) {
  std::int32_t across_of_parity[2] = {}, all_down = 0;
  for (std::size_t residue = 0; residue < 16; ++residue) {
    across_of_parity[residue % 2] += counts.across[residue];
    all_down += counts.down[residue];
  }
  WayCounts ways;
  for (std::size_t r = 0; r < 16; ++r)
    ways[r] = static_cast<std::int16_t>(counts.inside + across_of_parity[r % 2] + all_down -
                                        counts.down[r] - counts.down[(r + 1) % 16]);
  return ways;
}

TextCount count_text(const std::uint8_t *bytes, std::size_t count, std::int64_t most_other) {
  return chosen.text(bytes, count, most_other);
}

std::int64_t count_repeats(const std::uint8_t *bytes, std::size_t count, std::int64_t most) {
  return chosen.repeats(bytes, count, most);
}

Differences difference_pairs(std::size_t count) {
  Differences pairs;
  pairs.inside = static_cast<std::int32_t>(3 * count);
  // The bytes at each residue that have a byte 1 (2) on in the block.
  for (std::size_t residue = 0; residue < 16; ++residue) {
    pairs.across[residue] =
        static_cast<std::int32_t>(count > residue + 1 ? (count - residue - 2) / 16 + 1 : 0);
    pairs.down[residue] =
        static_cast<std::int32_t>(4 * (count > residue + 2 ? (count - residue - 3) / 16 + 1 : 0));
  }
  return pairs;
}

std::int64_t repeat_pairs(std::size_t count) {
  std::int64_t pairs = 0;
  for (const std::size_t lag : repeat_lags)
    pairs += lag < count ? static_cast<std::int64_t>(count - lag) : 0;
  return pairs;
}

void use_vectors(VectorWidth width) {
  chosen = width == VectorWidth::widest ? widest_paths() : baseline_paths;
}

bool wider_vectors_available() {
  return widest_paths().differences != baseline_paths.differences;
}
