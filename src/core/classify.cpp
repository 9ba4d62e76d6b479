// Classing a block of the image: see classify.h. The statistics are worked out eight bytes at
// a time in 64-bit words, since the map classes whole images (about 1.7 us a block of 1024
// bytes, bench/classing.cpp); start with classify_block, then best_phase.
#include "classify.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

constexpr std::uint64_t lanes(std::uint8_t byte) {
  return 0x0101010101010101ULL * byte;
}

std::uint64_t load(const std::uint8_t *bytes) {
  std::uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  return word; // little-endian: lane k is bytes[k]
}

// The lanes of `word` that hold `byte`: 0x80 in each, 0 elsewhere (exact, no false lanes).
std::uint64_t lanes_equal(std::uint64_t word, std::uint8_t byte) {
  const std::uint64_t x = word ^ lanes(byte);
  return ~(((x & lanes(0x7f)) + lanes(0x7f)) | x) & lanes(0x80);
}

// The set bits of `x`. The x86-64 baseline has no popcnt instruction, and std::popcount
// there is a call to a library routine that took a fifth of the classing's time.
int bit_count(std::uint64_t x) {
  x -= (x >> 1) & lanes(0x55);
  x = (x & lanes(0x33)) + ((x >> 2) & lanes(0x33));
  x = (x + (x >> 4)) & lanes(0x0f);
  return static_cast<int>((x * lanes(0x01)) >> 56);
}

// For each 2-bit pixel of `x` (an XOR of two words), bit 0 of the pixel set when the pixels
// differed.
std::uint64_t pixels_differ(std::uint64_t x) {
  return (x | (x >> 1)) & lanes(0x55);
}

// Four pixels per byte lane, one bit each at bits 0, 2, 4, 6: their count in each lane, 0..4.
std::uint64_t count_in_lanes(std::uint64_t bits) {
  const std::uint64_t pairs = (bits & lanes(0x33)) + ((bits >> 2) & lanes(0x33));
  return (pairs & lanes(0x0f)) + ((pairs >> 4) & lanes(0x0f));
}

// How unlike its neighbours each pixel is, counted per byte residue (position % 16) so that
// the count for any of the 16 phases can be put together afterwards:
//  - inside a byte, pixels 0-1, 1-2, 2-3 are neighbours whatever the phase (`inside`);
//  - pixel 3 of byte i and pixel 0 of byte i + 1 are neighbours when i is a row's first
//    byte, which depends on the phase's parity (`across[i % 16]`);
//  - byte i and byte i + 2 hold the same four columns one row apart, neighbours unless
//    byte i is in the tile's last row (`down[i % 16]`, four pixel pairs each).
struct Differences {
  std::int64_t inside = 0, inside_pairs = 0;
  std::array<std::int64_t, 16> across{}, across_pairs{};
  std::array<std::int64_t, 16> down{}, down_pairs{};
};

// The sum of a word's eight byte lanes.
std::int64_t lane_total(std::uint64_t counts) {
  const std::uint64_t pairs =
      (counts & 0x00ff00ff00ff00ffULL) + ((counts >> 8) & 0x00ff00ff00ff00ffULL);
  return static_cast<std::int64_t>((pairs * 0x0001000100010001ULL) >> 48);
}

// Adds the lanes of a word of per-lane counts to totals[first .. first + 7].
void add_lanes(std::uint64_t counts, std::int64_t *totals) {
  for (int lane = 0; lane < 8; ++lane)
    totals[lane] += static_cast<std::int64_t>((counts >> (8 * lane)) & 0xff);
}

// The pixel pairs of bytes [from, to), one byte at a time; pairs that would reach past
// `count` are left out.
void count_bytewise(const std::uint8_t *bytes, std::size_t from, std::size_t to, std::size_t count,
                    Differences &out) {
  for (std::size_t i = from; i < to; ++i) {
    const std::uint64_t b = bytes[i];
    out.inside += bit_count(pixels_differ(b ^ (b >> 2)) & 0x15);
    out.inside_pairs += 3;
    const std::size_t residue = i % 16;
    if (i + 1 < count) {
      out.across[residue] += bit_count(pixels_differ((b >> 6) ^ (bytes[i + 1] & 3u)) & 1);
      out.across_pairs[residue] += 1;
    }
    if (i + 2 < count) {
      out.down[residue] += bit_count(pixels_differ(b ^ bytes[i + 2]) & 0xff);
      out.down_pairs[residue] += 4;
    }
  }
}

// The same for whole 16-byte stretches, with the per-residue counts kept in byte lanes: at
// most 4 a lane a stretch, so 63 stretches fit before the lanes are added up.
std::size_t count_wordwise(const std::uint8_t *bytes, std::size_t count, Differences &out) {
  std::size_t i = 0;
  while (i + 18 <= count) {
    std::uint64_t down[2] = {0, 0}, across[2] = {0, 0}, inside[2] = {0, 0};
    std::size_t stretches = 0;
    for (; stretches < 63 && i + 18 <= count; ++stretches, i += 16)
      for (int half = 0; half < 2; ++half) {
        const std::uint8_t *at = bytes + i + 8 * half;
        const std::uint64_t word = load(at);
        inside[half] += count_in_lanes(pixels_differ(word ^ (word >> 2)) & lanes(0x15));
        across[half] += pixels_differ((word >> 6) ^ load(at + 1)) & lanes(0x01);
        down[half] += count_in_lanes(pixels_differ(word ^ load(at + 2)));
      }
    out.inside += lane_total(inside[0]) + lane_total(inside[1]);
    for (int half = 0; half < 2; ++half) {
      add_lanes(across[half], out.across.data() + 8 * half);
      add_lanes(down[half], out.down.data() + 8 * half);
    }
    for (int residue = 0; residue < 16; ++residue) {
      out.across_pairs[residue] += static_cast<std::int64_t>(stretches);
      out.down_pairs[residue] += 4 * static_cast<std::int64_t>(stretches);
    }
    out.inside_pairs += 3 * 16 * static_cast<std::int64_t>(stretches);
  }
  return i;
}

Differences count_differences(const std::uint8_t *bytes, std::size_t count) {
  Differences out;
  const std::size_t done = count_wordwise(bytes, count, out);
  count_bytewise(bytes, done, count, count, out);
  return out;
}

// How unlike its neighbours a pixel is at the smoothest phase, 0..1: 0.75 for uniformly
// random bytes (three pixel pairs in four differ), far less for drawn art. Byte i is at tile
// byte (i - phase) % 16: a row's first byte when that is even, in the last row when it is 14
// or 15. `first_residue` is the block's first position % 16.
double least_differing(const Differences &d, int first_residue) {
  // Sums first, so that each phase only takes away its seam: across pairs by the parity of
  // the byte's position, down pairs all but the last row's two bytes.
  std::int64_t across[2] = {}, across_pairs[2] = {}, down = 0, down_pairs = 0;
  for (int residue = 0; residue < 16; ++residue) {
    const int parity = (residue + first_residue) % 2;
    across[parity] += d.across[residue];
    across_pairs[parity] += d.across_pairs[residue];
    down += d.down[residue];
    down_pairs += d.down_pairs[residue];
  }
  double least = 1.0;
  for (int phase = 0; phase < 16; ++phase) {
    std::int64_t differ = d.inside + across[phase % 2] + down;
    std::int64_t pairs = d.inside_pairs + across_pairs[phase % 2] + down_pairs;
    for (int last_row = 14; last_row < 16; ++last_row) {
      const int residue = (phase - first_residue + last_row + 32) % 16;
      differ -= d.down[residue];
      pairs -= d.down_pairs[residue];
    }
    if (pairs > 0)
      least = std::min(least, static_cast<double>(differ) / static_cast<double>(pairs));
  }
  return least;
}

// How often each pixel value 0..3 comes in each of the four pixel columns of the bytes at
// each residue, and how many bytes each residue has.
struct ValueCounts {
  std::array<std::array<std::array<std::int64_t, 4>, 4>, 16> seen{};
  std::array<std::int64_t, 16> bytes{};
};

// Counted through the two bit planes of the pixels: per column the pixels with the low bit,
// with the high bit and with both, from which the four values follow. Each plane's columns
// are spread two to a byte lane, a column a nibble, so that 15 stretches of 16 bytes add up
// in a nibble before it is moved to a byte lane; a third of the work of a count per value.
ValueCounts count_values(const std::uint8_t *bytes, std::size_t count) {
  ValueCounts out;
  std::size_t i = 0;
  while (i + 16 <= count) {
    std::uint64_t in_bytes[3][4][2] = {}; // plane, column, half: a count a byte lane
    std::size_t stretches = 0;
    while (stretches + 15 <= 255 && i + 16 <= count) {
      std::uint64_t in_nibbles[3][2][2] = {}; // plane, column parity, half
      std::size_t round = 0;
      for (; round < 15 && i + 16 <= count; ++round, i += 16)
        for (int half = 0; half < 2; ++half) {
          const std::uint64_t word = load(bytes + i + 8 * half);
          const std::uint64_t low = word & lanes(0x55), high = (word >> 1) & lanes(0x55);
          const std::uint64_t planes[3] = {low, high, low & high};
          for (int plane = 0; plane < 3; ++plane) {
            in_nibbles[plane][0][half] += planes[plane] & lanes(0x11);        // columns 0, 2
            in_nibbles[plane][1][half] += (planes[plane] >> 2) & lanes(0x11); // columns 1, 3
          }
        }
      stretches += round;
      for (int plane = 0; plane < 3; ++plane)
        for (int parity = 0; parity < 2; ++parity)
          for (int half = 0; half < 2; ++half) {
            const std::uint64_t nibbles = in_nibbles[plane][parity][half];
            in_bytes[plane][parity][half] += nibbles & lanes(0x0f);
            in_bytes[plane][parity + 2][half] += (nibbles >> 4) & lanes(0x0f);
          }
    }
    for (int residue = 0; residue < 16; ++residue) {
      const int half = residue / 8, shift = 8 * (residue % 8);
      const auto n = static_cast<std::int64_t>(stretches);
      out.bytes[residue] += n;
      for (int column = 0; column < 4; ++column) {
        std::int64_t plane[3];
        for (int p = 0; p < 3; ++p)
          plane[p] = static_cast<std::int64_t>((in_bytes[p][column][half] >> shift) & 0xff);
        auto &seen = out.seen[residue][column];
        seen[3] += plane[2];
        seen[1] += plane[0] - plane[2];
        seen[2] += plane[1] - plane[2];
        seen[0] += n - plane[0] - plane[1] + plane[2];
      }
    }
  }
  for (; i < count; ++i) {
    out.bytes[i % 16] += 1;
    for (int column = 0; column < 4; ++column)
      out.seen[i % 16][column][(bytes[i] >> (2 * column)) & 3] += 1;
  }
  return out;
}

// Each value's share of the pixels at each residue and column.
using Shares = std::array<std::array<std::array<double, 4>, 4>, 16>;

Shares value_shares(const ValueCounts &v) {
  Shares shares{};
  for (int residue = 0; residue < 16; ++residue) {
    if (v.bytes[residue] == 0)
      continue;
    const double each = 1.0 / static_cast<double>(v.bytes[residue]);
    for (int column = 0; column < 4; ++column)
      for (int value = 0; value < 4; ++value)
        shares[residue][column][value] = static_cast<double>(v.seen[residue][column][value]) * each;
  }
  return shares;
}

// Neighbour pairs within a tile, in groups counted together: each pixel column c of byte i
// against column c + shift of byte i + step, one or two rows down. Both bytes must lie in the
// same tile. Pairs that cross the middle of a row (pixel 3 of a row's first byte and pixel 4
// of its second) would tell the phase's parity too, but they mislead on text: where glyph
// cells 8 pixels wide sit half a tile off the grid, one byte off the phase puts whole glyphs
// in each tile, and those pairs then found the phase on 14 % of the corpus's stretches of
// text drawn into pictures.
struct PairGroup {
  int step, shift;
};
constexpr PairGroup pair_groups[] = {
    {2, 0},  // one row down, each column
    {2, 1},  // one row down and a column right
    {2, -1}, // one row down and a column left
    {4, 0},  // two rows down, each column
};
constexpr int groups = static_cast<int>(std::size(pair_groups));
constexpr std::size_t longest_step = 4;

// The columns the group pairs: from column c of byte i to column c + shift of the other.
int first_column(const PairGroup &g) {
  return g.shift < 0 ? 1 : 0;
}
int last_column(const PairGroup &g) {
  return g.shift > 0 ? 2 : 3;
}

// For each pair of the group between the bytes of `word` and those of `other`, one bit set
// at bit 2c of the lane when the pair differs.
std::uint64_t group_differ(const PairGroup &g, std::uint64_t word, std::uint64_t other) {
  if (g.shift == 0)
    return pixels_differ(word ^ other);
  const std::uint64_t x = g.shift > 0 ? word ^ (other >> 2) : (word >> 2) ^ other;
  return pixels_differ(x) & lanes(0x15); // columns 0..2 of the shifted side
}

// Per group and residue: the byte pairs seen and how many pixel pairs of them differed.
struct PairCounts {
  std::array<std::array<std::int64_t, 16>, groups> bytes{}, differ{};
};

PairCounts count_pairs(const std::uint8_t *bytes, std::size_t count) {
  PairCounts out;
  std::size_t i = 0;
  while (i + 16 + longest_step <= count) {
    std::uint64_t differ[groups][2] = {};
    std::size_t stretches = 0; // at most 4 a lane a stretch
    for (; stretches < 63 && i + 16 + longest_step <= count; ++stretches, i += 16)
      for (int half = 0; half < 2; ++half) {
        const std::uint8_t *at = bytes + i + 8 * half;
        const std::uint64_t word = load(at);
        for (int g = 0; g < groups; ++g)
          differ[g][half] +=
              count_in_lanes(group_differ(pair_groups[g], word, load(at + pair_groups[g].step)));
      }
    for (int g = 0; g < groups; ++g) {
      for (int half = 0; half < 2; ++half)
        add_lanes(differ[g][half], out.differ[g].data() + 8 * half);
      for (int residue = 0; residue < 16; ++residue)
        out.bytes[g][residue] += static_cast<std::int64_t>(stretches);
    }
  }
  for (; i < count; ++i)
    for (int g = 0; g < groups; ++g) {
      const std::size_t other = i + static_cast<std::size_t>(pair_groups[g].step);
      if (other >= count)
        continue;
      out.differ[g][i % 16] +=
          bit_count(group_differ(pair_groups[g], bytes[i], bytes[other]) & 0xff);
      out.bytes[g][i % 16] += 1;
    }
  return out;
}

// The phase. Within a tile, neighbouring pixels belong to one drawing and differ less often
// than chance would have them; across the seam between one tile and the next in the file (the
// last row and the next tile's first) they come from different places of the picture and
// differ about as often as chance. So each kind of
// neighbour pair at each residue is scored by how many fewer of its pairs differ than chance
// would have, and the phase is the one that keeps the most of that inside its tiles.
// Plain smoothness (fewest differing pairs inside the tiles) picks the wrong phase wherever a
// row or column is all paper, as in glyphs: a seam between two blank rows looks as smooth as
// any. On the corpus's text drawn into pictures, smoothness over the pairs one row down and
// across a row's middle found the phase on 58 % of 64-tile stretches, likeness beyond chance
// over the same pairs on 82 %, over pair_groups on 85 % (and on 39 of the demo's 40, where the
// first two found 23). A font's own glyphs, one tile column each with blank rows above and
// below, look the same one or two rows off: no phase stands out there (5 % found).
int best_phase(const PairCounts &p, const ValueCounts &v, int first_residue) {
  const Shares shares = value_shares(v);
  std::array<std::array<double, 16>, groups> kept_by{};
  for (int g = 0; g < groups; ++g) {
    const PairGroup &group = pair_groups[g];
    const int from = first_column(group), to = last_column(group);
    for (int residue = 0; residue < 16; ++residue) {
      const auto &here = shares[residue], &there = shares[(residue + group.step) % 16];
      double same = 0; // the share of pairs alike by chance, summed over the group's columns
      for (int column = from; column <= to; ++column)
        for (int value = 0; value < 4; ++value)
          same += here[column][value] * there[column + group.shift][value];
      const double chance = (to - from + 1) - same;
      kept_by[g][residue] = static_cast<double>(p.bytes[g][residue]) * chance -
                            static_cast<double>(p.differ[g][residue]);
    }
  }
  // All of each group's likeness, less what each phase's seam leaves out: the pairs from the
  // bytes in the tile's last `step` bytes.
  double all_kept = 0;
  for (const auto &by_residue : kept_by)
    for (const double kept : by_residue)
      all_kept += kept;
  int best = 0;
  double best_kept = 0;
  for (int phase = 0; phase < 16; ++phase) {
    double kept = all_kept;
    for (int g = 0; g < groups; ++g)
      for (int tile_byte = 16 - pair_groups[g].step; tile_byte < 16; ++tile_byte)
        kept -= kept_by[g][(phase - first_residue + tile_byte + 32) % 16];
    if (phase == 0 || kept > best_kept) {
      best = phase;
      best_kept = kept;
    }
  }
  return best;
}

// Text bytes (printable ASCII, tab, line feed, carriage return) and the spaces and line ends
// among them.
struct TextCount {
  std::int64_t text = 0, breaks = 0;
};

std::uint64_t printable_lanes(std::uint64_t word) {
  const std::uint64_t low = word & lanes(0x7f); // no carries between lanes below
  return ~word & (low + lanes(0x60)) & ~(low + lanes(0x01)) & lanes(0x80);
}

// Bytes with the top bit set, which no text byte has: counting them first spares most blocks
// that are no text the dearer count below.
std::int64_t count_high(const std::uint8_t *bytes, std::size_t count) {
  std::int64_t high = 0;
  std::size_t i = 0;
  while (i + 8 <= count) {
    std::uint64_t lanes_high = 0;
    for (int words = 0; words < 255 && i + 8 <= count; ++words, i += 8)
      lanes_high += (load(bytes + i) >> 7) & lanes(0x01);
    high += lane_total(lanes_high);
  }
  for (; i < count; ++i)
    high += bytes[i] >> 7;
  return high;
}

TextCount count_text(const std::uint8_t *bytes, std::size_t count) {
  TextCount out;
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const std::uint64_t word = load(bytes + i);
    const std::uint64_t breaks = lanes_equal(word, ' ') | lanes_equal(word, '\n');
    const std::uint64_t controls = lanes_equal(word, '\t') | lanes_equal(word, '\r');
    out.text += bit_count(printable_lanes(word) | breaks | controls);
    out.breaks += bit_count(breaks);
  }
  for (; i < count; ++i) {
    const std::uint8_t b = bytes[i];
    const bool is_break = b == ' ' || b == '\n';
    out.breaks += is_break;
    out.text += (b >= 0x20 && b < 0x7f) || is_break || b == '\t' || b == '\r';
  }
  return out;
}

bool all_one_value(const std::uint8_t *bytes, std::size_t count) {
  return count == 0 || (count == 1 || std::memcmp(bytes, bytes + 1, count - 1) == 0);
}

// Pearson's chi-square of the byte values against all 256 equally likely.
double chi_square(const std::uint8_t *bytes, std::size_t count) {
  // Four tables, so that a byte's count need not wait for the last byte's: 1,150 to 860 ns
  // a block.
  std::array<std::array<std::uint16_t, 256>, 4> counts{};
  std::size_t i = 0;
  for (; i + 4 <= count; i += 4)
    for (int table = 0; table < 4; ++table)
      ++counts[static_cast<std::size_t>(table)][bytes[i + static_cast<std::size_t>(table)]];
  for (; i < count; ++i)
    ++counts[0][bytes[i]];
  // The sum of (seen - expected)^2 / expected is 256 / count times the sum of seen^2, less
  // count: whole numbers up to the last step.
  std::uint64_t squares = 0;
  for (int value = 0; value < 256; ++value) {
    const std::uint64_t seen =
        std::uint64_t{counts[0][value]} + counts[1][value] + counts[2][value] + counts[3][value];
    squares += seen * seen;
  }
  return static_cast<double>(squares) * 256 / static_cast<double>(count) -
         static_cast<double>(count);
}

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
constexpr double tiles_differ = 0.52;
// Chi-square of the 256 byte values against equal shares (255 degrees of freedom, mean 255):
// gzip output measured 200 to 650 on 99 % of its blocks (its first blocks and the odd
// stretch of stored bytes go higher), machine code 5,000 and up.
constexpr double random_chi = 1500;
// Pixels unlike a neighbour at the smoothest phase, below which no block is random: gzip
// output measured 0.66 to 0.77 (median 0.75), machine code 0.54 to 0.72 (median 0.66), so this
// spares the chi-square for about half the code and for all art.
constexpr double random_least_differing = 0.64;
// Fewer bytes than this say nothing about 256 values.
constexpr std::size_t random_min_bytes = 256;

} // namespace

const char *class_word(BlockClass kind) {
  static constexpr const char *words[] = {"blank", "tiles", "text", "random", "data"};
  return words[static_cast<int>(kind)];
}

int tile_phase(const std::uint8_t *bytes, std::size_t count, std::int64_t first) {
  return best_phase(count_pairs(bytes, count), count_values(bytes, count),
                    static_cast<int>(first % 16));
}

BlockVerdict classify_block(const std::uint8_t *bytes, std::size_t count, std::int64_t first) {
  if (all_one_value(bytes, count))
    return {BlockClass::blank, 0};
  const double share_most = 1 - text_share;
  if (static_cast<double>(count_high(bytes, count)) <= share_most * static_cast<double>(count)) {
    const TextCount text = count_text(bytes, count);
    if (text.text >= text_share * static_cast<double>(count) &&
        text.breaks >= break_share * static_cast<double>(text.text))
      return {BlockClass::text, 0};
  }
  const int first_residue = static_cast<int>(first % 16);
  const double differing = least_differing(count_differences(bytes, count), first_residue);
  if (differing <= tiles_differ)
    return {BlockClass::tiles, tile_phase(bytes, count, first)};
  // Bytes spread evenly give pixels that differ from three neighbours in four (0.75); blocks
  // well below that need no chi-square.
  if (count >= random_min_bytes && differing >= random_least_differing &&
      chi_square(bytes, count) <= random_chi)
    return {BlockClass::random, 0};
  return {BlockClass::data, 0};
}
