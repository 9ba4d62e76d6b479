// The byte phase of tile art: of the 16 ways tile boundaries can fall, the one whose tiles
// keep their neighbouring pixels most alike beyond chance. See tile_phase.h; start with
// best_phase.
#include "tile_phase.h"

#include <array>
#include <cstddef>

#include "byte_lanes.h"

namespace {

using namespace byte_lanes;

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

} // namespace

int tile_phase(const std::uint8_t *bytes, std::size_t count, std::int64_t first) {
  return best_phase(count_pairs(bytes, count), count_values(bytes, count),
                    static_cast<int>(first % 16));
}
