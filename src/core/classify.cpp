// Classing a block of the image: see classify.h. The counts it judges by are
// class_statistics.cpp's, a vector at a time, since the map classes whole images; the
// cheapest tests come first, so that most blocks stop early. Start with classify_block. The
// phase is tile_phase.cpp's.
#include "classify.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <utility>

#include "class_statistics.h"

namespace {

// A threshold for a share of pixel pairs, as a fraction: the shares are fractions of at most
// 8,192 pairs (a block's), so as whole counts (see way_limits) they stand against it exactly
// as their quotients in doubles would.
struct Fraction {
  std::int32_t over, under;
};

// The thresholds, each measured on the corpus that tests/core/test_classify.cpp builds
// (1,800 blocks: console-font glyphs and text drawn with them, the demo image's pictures,
// this program's machine code, gzip output, licence texts, zeros).
// Licence texts measured 99.9 % text bytes or more, 15 to 42 % of them spaces and line ends;
// machine code at most 48 % text bytes, the demo's tiles 55 %.
constexpr double text_share = 0.95;  // text bytes among all the block's bytes
constexpr double break_share = 0.05; // spaces and line ends among them
// Pixels unlike a neighbour at the smoothest phase: tile art measured 0.02 to 0.45 (the most
// for the demo's one-pixel checkerboards, where every neighbour differs, half a block of
// them), machine code 0.6 and up, gzip output 0.75: the threshold lies between.
constexpr Fraction tiles_differ = {13, 25}; // 0.52
// Repeats (see count_repeats) among the pairs looked at, at most, for random bytes: a pair in
// 256 (0.004) if spread evenly. It stands for the chi-square of the 256 byte values (at most
// 1,500, about 0.009 of any two bytes equal), which needed a histogram (0.9 us a block).
// Measured on whole blocks against that chi-square: gzip output of this tree's programs
// 0.010 at most; the blocks the chi-square called random in their xz, bzip2 and zstd output
// 0.008 on 99 % and 0.016 at most, in 200 PNG pictures 0.012 on 99 % and 0.030 at most
// (the compressed blocks it called not random mostly come out random now); the machine code
// of this tree's programs 0.020 and up (0.026 on 99 %), the blocks the chi-square called not
// random in five large shared libraries 0.023 on 99 %, 19 of their 82,000 blocks 0.015 or
// less.
constexpr double random_repeats = 0.015;
// Pixels unlike a neighbour at the smoothest phase, below which no block is random: gzip
// output measured 0.66 to 0.77 (median 0.75), machine code 0.54 to 0.72 (median 0.66), so this
// spares the count of repeats for about half the code and for all art.
constexpr Fraction random_least_differing = {16, 25}; // 0.64
// Fewer bytes than this say too little about how often bytes repeat.
constexpr std::size_t random_min_bytes = 256;

// How unlike its neighbours a pixel is at the smoothest phase, 0..1, against the thresholds:
// 0.75 for uniformly random bytes (three pixel pairs in four differ), far less for drawn art.
// Byte i of the block is at tile byte (i - q) % 16 for one of the 16 ways q the tiles can lie
// over it: a row's first byte when that is even, in the last row when it is 14 or 15. Where
// the block starts in the image only names the ways differently, so the smoothest is found
// from the block alone: each way's pixel pairs less its seams (WayCounts, by the residue
// r = q + 14 (mod 16) that the way's last row starts at).

// The thresholds as counts of differing pairs, for each way, from its pairs P: a share is at
// most 13/25 when its count is at most floor(13 P / 25), at least 16/25 when its count is at
// least ceil(16 P / 25), exactly as the shares' quotients stand against the thresholds. A way
// with no pairs (a block of a few bytes) counts as a share of 1, the most there is.
struct WayLimits {
  WayCounts most_tiles, least_spread;
};
WayLimits way_limits(const WayCounts &pairs) {
  WayLimits limits;
  for (std::size_t way = 0; way < pairs.size(); ++way) {
    const std::int32_t p = pairs[way];
    limits.most_tiles[way] =
        static_cast<std::int16_t>(p > 0 ? tiles_differ.over * p / tiles_differ.under : -1);
    limits.least_spread[way] = static_cast<std::int16_t>(
        p > 0 ? (random_least_differing.over * p + random_least_differing.under - 1) /
                    random_least_differing.under
              : 0);
  }
  return limits;
}

struct Smoothest {
  bool at_most_tiles = false;  // some way's share at most tiles_differ
  bool at_least_spread = true; // every way's share at least random_least_differing
};

// Eight ways' counts, one a lane.
using Eight = std::int16_t __attribute__((vector_size(16)));
Eight eight_at(const std::int16_t *counts) {
  Eight eight;
  std::memcpy(&eight, counts, sizeof eight);
  return eight;
}

// Eight ways a vector and no branch on counts that no predictor guesses.
Smoothest smoothest_phase(const WayCounts &differ, const WayLimits &limits) {
  Eight some_at_most{}, every_at_least = Eight{} - 1;
  for (std::size_t first = 0; first < differ.size(); first += 8) {
    const Eight ways = eight_at(&differ[first]);
    some_at_most |= ways <= eight_at(&limits.most_tiles[first]);
    every_at_least &= ways >= eight_at(&limits.least_spread[first]);
  }
  // Each lane all ones or none: four lanes at a time as 64-bit halves, without a branch.
  using Halves = std::int64_t __attribute__((vector_size(16)));
  const Halves some = reinterpret_cast<Halves>(some_at_most);
  const Halves every = reinterpret_cast<Halves>(every_at_least);
  return {(some[0] | some[1]) != 0, (every[0] & every[1]) == -1};
}

// The limits of a whole block, the same for all but the image's last.
const WayLimits whole_block_limits = way_limits(ways_of(difference_pairs(block_bytes)));

Smoothest smoothest_phase_of(const std::uint8_t *bytes, std::size_t count) {
  const WayCounts differ = count_way_differences(bytes, count);
  if (count == block_bytes)
    return smoothest_phase(differ, whole_block_limits);
  return smoothest_phase(differ, way_limits(ways_of(difference_pairs(count))));
}

// The fewest text bytes a text block of `count` bytes has: a whole count at least
// text_share of the bytes, as the share's product in doubles stands against it.
std::int64_t least_text(std::size_t count) {
  return static_cast<std::int64_t>(std::ceil(text_share * static_cast<double>(count)));
}
// Worked out once for a whole block, with no call of ceil for each block.
const std::int64_t least_text_of_a_block = least_text(block_bytes);

// Text bytes and line breaks enough. The count stops once more bytes are no text than a text
// block may have, which is within the first 128 bytes for nearly all other blocks.
bool is_text(const std::uint8_t *bytes, std::size_t count) {
  const std::int64_t least = count == block_bytes ? least_text_of_a_block : least_text(count);
  const TextCount text = count_text(bytes, count, static_cast<std::int64_t>(count) - least);
  return text.seen == static_cast<std::int64_t>(count) && text.text >= least &&
         static_cast<double>(text.breaks) >= break_share * static_cast<double>(text.text);
}

// Bytes that repeat as seldom as random ones do; the count stops once they are too many.
std::int64_t most_repeats(std::size_t count) {
  return static_cast<std::int64_t>(random_repeats * static_cast<double>(repeat_pairs(count)));
}
const std::int64_t most_repeats_of_a_block = most_repeats(block_bytes);

bool repeats_as_random(const std::uint8_t *bytes, std::size_t count) {
  const std::int64_t most = count == block_bytes ? most_repeats_of_a_block : most_repeats(count);
  return count_repeats(bytes, count, most) <= most;
}

} // namespace

const char *class_word(BlockClass kind) {
  static constexpr const char *words[] = {"blank", "tiles", "text", "random", "data"};
  return words[static_cast<int>(kind)];
}

BlockClass class_of_block(const std::uint8_t *bytes, std::size_t count) {
  if (one_byte_value(bytes, count))
    return BlockClass::blank;
  if (is_text(bytes, count))
    return BlockClass::text;
  const Smoothest smoothest = smoothest_phase_of(bytes, count);
  if (smoothest.at_most_tiles)
    return BlockClass::tiles;
  // Bytes spread evenly give pixels that differ from three neighbours in four (0.75); blocks
  // well below that need no count of repeats.
  if (count >= random_min_bytes && smoothest.at_least_spread && repeats_as_random(bytes, count))
    return BlockClass::random;
  return BlockClass::data;
}

BlockVerdict classify_block(const std::uint8_t *bytes, std::size_t count, std::int64_t first) {
  const BlockClass kind = class_of_block(bytes, count);
  return {kind, kind == BlockClass::tiles ? tile_phase(bytes, count, first) : 0};
}

BlockVerdict classify_beside(const std::uint8_t *bytes, std::size_t count, std::int64_t from,
                             std::int64_t first) {
  // The block from image position `at`, cut at the bytes' end; none outside them.
  const auto block_at = [&](std::int64_t at) {
    const std::int64_t skip = at - from;
    if (skip < 0 || skip >= static_cast<std::int64_t>(count))
      return std::pair<const std::uint8_t *, std::size_t>{nullptr, 0};
    return std::pair{bytes + skip,
                     std::min<std::size_t>(block_bytes, count - static_cast<std::size_t>(skip))};
  };
  const auto [own, own_count] = block_at(first);
  if (own == nullptr)
    return {};
  const BlockClass kind = class_of_block(own, own_count);
  if (kind != BlockClass::tiles)
    return {kind, 0};
  TilePhaseCounts sides[2];
  const TilePhaseCounts *art[2] = {nullptr, nullptr};
  for (int side = 0; side < 2; ++side) {
    const std::int64_t at = first + (side == 0 ? -block_bytes : block_bytes);
    const auto [side_bytes, side_count] = block_at(at);
    if (side_bytes != nullptr && class_of_block(side_bytes, side_count) == BlockClass::tiles) {
      sides[side] = tile_phase_counts(side_bytes, side_count, at);
      art[side] = &sides[side];
    }
  }
  return {kind, tile_phase_beside(tile_phase_counts(own, own_count, first), art[0], art[1])};
}
