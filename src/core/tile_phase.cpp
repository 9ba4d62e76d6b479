// The byte phase of tile art: of the 16 ways tile boundaries can fall, the one whose tiles
// keep their neighbouring pixels most alike beyond chance. See tile_phase.h; start with
// phase_of, then likeness_plainly (what is counted) and likeness_of_kilobyte (the same
// counts, fast, for the whole blocks that the classing hands over).
#include "tile_phase.h"

#include <array>
#include <cstddef>
#include <cstring>
#include <vector>

namespace {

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
// Groups with the same step leave out the same bytes at each phase's seam, so only their sums
// per residue are needed: index 0 for the step of 2, index 1 for the step of 4.
constexpr int steps[] = {2, 4};
int step_index(int step) {
  return step == 2 ? 0 : 1;
}

// The columns the group pairs: from column c of byte i to column c + shift of the other.
int first_column(const PairGroup &g) {
  return g.shift < 0 ? 1 : 0;
}
int last_column(const PairGroup &g) {
  return g.shift > 0 ? 2 : 3;
}

// Chance is judged from the pixel values of each stretch of this many bytes on its own, not
// from the whole block's: a block of text drawn into a picture 256 pixels wide holds two rows
// of tiles, often one full of ink and one nearly blank, and values pooled over both make the
// pairs across a seam look alike beyond chance when each row of tiles on its own shows
// nothing. On the corpus's stretches of such pictures this found the phase on 762 of 874
// (740 with the whole block's values, 758 with chunks of 256 bytes); the demo's pictures stay
// at 39 of 40.
constexpr std::size_t chunk_bytes = 512;

// How many of each residue's neighbour pairs are alike beyond chance, summed over the groups
// of each step: for residue r (position % 16 within the bytes given), the pairs from bytes at
// r, as pairs expected to differ by chance less the pairs that did.
using Likeness = std::array<std::array<double, 16>, 2>;

// How often each pixel value 0..3 comes in each of the four pixel columns of the bytes at
// each residue, and how many bytes each residue has.
struct ValueCounts {
  std::array<std::array<std::array<int, 4>, 4>, 16> seen{};
  std::array<int, 16> bytes{};
};

int pixel(std::uint8_t byte, int column) {
  return (byte >> (2 * column)) & 3;
}

// The counts one byte at a time: any count of bytes, and the yardstick the fast path is held
// to. Every sum is a whole number or, for whole chunks of 32 bytes a residue, a whole number
// of 1024ths, so a double holds it exactly and the fast path's integers give the same.
Likeness likeness_plainly(const std::uint8_t *bytes, std::size_t count) {
  Likeness out{};
  for (std::size_t from = 0; from < count; from += chunk_bytes) {
    const std::size_t to = count - from < chunk_bytes ? count : from + chunk_bytes;
    ValueCounts values;
    for (std::size_t i = from; i < to; ++i) {
      values.bytes[i % 16] += 1;
      for (int column = 0; column < 4; ++column)
        values.seen[i % 16][column][pixel(bytes[i], column)] += 1;
    }
    for (const PairGroup &g : pair_groups) {
      const int from_column = first_column(g), to_column = last_column(g);
      std::array<int, 16> pairs{}, differ{};
      for (std::size_t i = from; i < to && i + static_cast<std::size_t>(g.step) < count; ++i) {
        pairs[i % 16] += 1;
        for (int column = from_column; column <= to_column; ++column)
          differ[i % 16] += pixel(bytes[i], column) !=
                            pixel(bytes[i + static_cast<std::size_t>(g.step)], column + g.shift);
      }
      for (int residue = 0; residue < 16; ++residue) {
        const int there = (residue + g.step) % 16;
        if (pairs[residue] == 0)
          continue;
        double alike = 0; // products of counts, summed over the group's columns and the values
        for (int column = from_column; column <= to_column; ++column)
          for (int value = 0; value < 4; ++value)
            alike += static_cast<double>(values.seen[residue][column][value]) *
                     values.seen[there][column + g.shift][value];
        const double columns = to_column - from_column + 1;
        const double chance =
            columns - alike / (static_cast<double>(values.bytes[residue]) * values.bytes[there]);
        out[step_index(g.step)][residue] += pairs[residue] * chance - differ[residue];
      }
    }
  }
  return out;
}

// The phase. Within a tile, neighbouring pixels belong to one drawing and differ less often
// than chance would have them; across the seam between one tile and the next in the file (the
// last row and the next tile's first) they come from different places of the picture and
// differ about as often as chance. So each kind of neighbour pair at each residue is scored by
// how many fewer of its pairs differ than chance would have, and the phase is the one that
// keeps the most of that inside its tiles: the one whose seams leave out the least.
// Plain smoothness (fewest differing pairs inside the tiles) picks the wrong phase wherever a
// row or column is all paper, as in glyphs: a seam between two blank rows looks as smooth as
// any. On the corpus's text drawn into pictures, smoothness over the pairs one row down and
// across a row's middle found the phase on 58 % of 64-tile stretches, likeness beyond chance
// over the same pairs on 82 %, over pair_groups on 85 % (and on 39 of the demo's 40, where the
// first two found 23), with chance from each chunk_bytes on its own 87 %.
template <typename Count>
int phase_of(const std::array<std::array<Count, 16>, 2> &likeness, int first_residue) {
  // What each tile start leaves out: the pairs from the bytes in the tile's last `step` bytes,
  // for tiles starting at residue q.
  Count twice[2][32], left_out[16] = {};
  for (int s = 0; s < 2; ++s)
    for (int residue = 0; residue < 32; ++residue)
      twice[s][residue] = likeness[s][residue % 16];
  for (int s = 0; s < 2; ++s)
    for (int tile_byte = 16 - steps[s]; tile_byte < 16; ++tile_byte)
      for (int q = 0; q < 16; ++q)
        left_out[q] += twice[s][q + tile_byte];
  // The first phase that leaves out the least, chosen without a branch on the counts, which
  // no predictor guesses.
  int best = 0;
  Count least = left_out[(16 - first_residue) % 16];
  for (int phase = 1; phase < 16; ++phase) {
    const Count here = left_out[(phase - first_residue + 16) % 16];
    const bool less = here < least;
    best = less ? phase : best;
    least = less ? here : least;
  }
  return best;
}

// ---- The fast path: the same counts for a whole block of 1024 bytes, 16 bytes at a time ----

constexpr std::size_t kilobyte = 2 * chunk_bytes;
constexpr int stretches_a_chunk = static_cast<int>(chunk_bytes / 16);

// Sixteen bytes as two 64-bit lanes, through GCC's and clang's vector extensions (x86-64's
// baseline SSE2; a target without 16-byte vectors gets each half in turn): byte k of a
// 16-byte stretch is residue k, so each byte lane counts for one residue.
using Lanes = std::uint64_t __attribute__((vector_size(16)));
// Eight 16-bit counts, the even residues' or the odd ones', for the products of counts.
using Counts = std::uint16_t __attribute__((vector_size(16)));

constexpr Lanes lanes(std::uint8_t byte) {
  return Lanes{0x0101010101010101ULL * byte, 0x0101010101010101ULL * byte};
}

// At most this many stretches a round: a nibble of the value counts holds 15, a lane of the
// step of 2's differing pairs 255 (at most 10 a stretch).
constexpr int stretches_a_round = 8;

// What a chunk adds up, a count a residue: the bytes with each bit plane's bit (low, high,
// both) in each pixel column, and per step the pixel pairs that differ, as 16-bit counts of
// the even residues and of the odd ones.
struct ChunkCounts {
  Lanes planes[3][4];
  Lanes differ[2][2];
};

constexpr Lanes even_bytes = {0x00ff00ff00ff00ffULL, 0x00ff00ff00ff00ffULL};

// The counting, for a vector `Wide` of one stretch (Lanes) or of two side by side (AVX2's 32
// bytes, taken at run time where the processor has it). Wide values are passed only by
// reference and the helpers are always inlined, so that each use is compiled for its
// caller's instructions.
template <typename Wide> constexpr int stretches_in = static_cast<int>(sizeof(Wide) / 16);

template <typename Wide> [[gnu::always_inline]] inline void fill(Wide &v, std::uint64_t word) {
  for (std::size_t i = 0; i < sizeof(Wide) / 8; ++i)
    v[i] = word;
}

template <typename Wide>
[[gnu::always_inline]] inline void load_into(Wide &v, const std::uint8_t *at) {
  std::memcpy(&v, at, sizeof v); // little-endian: byte k of the stretches is byte k of v
}

// Adds the stretches side by side in `wide` to the 16 lanes of `out`.
template <typename Wide>
[[gnu::always_inline]] inline void fold_into(Lanes &out, const Wide &wide) {
  for (std::size_t i = 0; i < sizeof(Wide) / 8; i += 2)
    out += Lanes{wide[i], wide[i + 1]};
}

// First the bit planes of a chunk's pixels, in rounds of stretches_a_round: each plane's
// columns 0 and 2 and columns 1 and 3 are counted a nibble each, then moved to a byte each.
// Then the differing pairs of the chunk's bytes, the block's last stretch with its partners
// past the block taken as zeros and their lanes cleared. One row down each column, a column
// right (columns 0..2 of v) and a column left (1..3) are one bit a pixel each, so their sum
// fits the pixel's two bits.
template <typename Wide>
[[gnu::always_inline]] inline void count_chunk_as(const std::uint8_t *bytes, bool last,
                                                  ChunkCounts &chunk) {
  constexpr int step = stretches_in<Wide>;
  Wide m55, m11, m33, m15, m0f, all;
  fill(m55, 0x5555555555555555ULL);
  fill(m11, 0x1111111111111111ULL);
  fill(m33, 0x3333333333333333ULL);
  fill(m15, 0x1515151515151515ULL);
  fill(m0f, 0x0f0f0f0f0f0f0f0fULL);
  fill(all, ~0ULL);
  for (int first = 0; first < stretches_a_chunk; first += stretches_a_round) {
    Wide low02 = {}, low13 = {}, high02 = {}, high13 = {}, both02 = {}, both13 = {};
    for (int s = first; s < first + stretches_a_round; s += step) {
      Wide v;
      load_into(v, bytes + 16 * s);
      const Wide low = v & m55, high = (v >> 1) & m55, both = low & high;
      low02 += low & m11;
      low13 += (low >> 2) & m11;
      high02 += high & m11;
      high13 += (high >> 2) & m11;
      both02 += both & m11;
      both13 += (both >> 2) & m11;
    }
    const Wide *rounds[3][2] = {{&low02, &low13}, {&high02, &high13}, {&both02, &both13}};
    for (int p = 0; p < 3; ++p)
      for (int parity = 0; parity < 2; ++parity) {
        Lanes round = {};
        fold_into(round, *rounds[p][parity]);
        chunk.planes[p][parity] += round & lanes(0x0f);
        chunk.planes[p][parity + 2] += (round >> 4) & lanes(0x0f);
      }
  }
  for (int first = 0; first < stretches_a_chunk; first += stretches_a_round) {
    Wide differ2 = {}, differ4 = {};
    const bool has_end = last && first + stretches_a_round == stretches_a_chunk;
    for (int s = first; s < first + stretches_a_round; s += step) {
      Wide v, v2, v4, keep2 = all, keep4 = all;
      if (has_end && s + step == first + stretches_a_round) {
        std::uint8_t end[sizeof(Wide) + 4] = {};
        std::memcpy(end, bytes + 16 * s, sizeof(Wide));
        load_into(v, end);
        load_into(v2, end + 2);
        load_into(v4, end + 4);
        keep2[sizeof(Wide) / 8 - 1] = 0x0000ffffffffffffULL; // residues 14, 15 have none
        keep4[sizeof(Wide) / 8 - 1] = 0x00000000ffffffffULL; // nor 12 .. 15 two rows down
      } else {
        load_into(v, bytes + 16 * s);
        load_into(v2, bytes + 16 * s + 2);
        load_into(v4, bytes + 16 * s + 4);
      }
      const Wide down = v ^ v2, right = v ^ (v2 >> 2), left = (v >> 2) ^ v2, two = v ^ v4;
      const Wide sum2 = (((down | (down >> 1)) & m55) + ((right | (right >> 1)) & m15) +
                         ((left | (left >> 1)) & m15)) &
                        keep2;
      const Wide nibbles2 = (sum2 & m33) + ((sum2 >> 2) & m33);
      differ2 += (nibbles2 & m0f) + ((nibbles2 >> 4) & m0f);
      const Wide two_down = (two | (two >> 1)) & m55 & keep4;
      const Wide nibbles4 = (two_down & m33) + ((two_down >> 2) & m33);
      differ4 += (nibbles4 & m0f) + ((nibbles4 >> 4) & m0f);
    }
    const Wide *rounds[2] = {&differ2, &differ4};
    for (int s = 0; s < 2; ++s) {
      Lanes round = {};
      fold_into(round, *rounds[s]);
      chunk.differ[s][0] += round & even_bytes;
      chunk.differ[s][1] += (round >> 8) & even_bytes;
    }
  }
}

using Counter = void (*)(const std::uint8_t *bytes, bool last, ChunkCounts &chunk);

void count_chunk_16(const std::uint8_t *bytes, bool last, ChunkCounts &chunk) {
  count_chunk_as<Lanes>(bytes, last, chunk);
}

#if defined(__GNUC__) && defined(__x86_64__) && !defined(_WIN32)
// Two stretches a vector with AVX2, where the processor has it: half the instructions for
// the counting, 640 to 490 ns a block on the 15-core machine's AMD EPYC (bench
// classify/tile_phase). Not on Windows, where GCC keeps 32-byte vectors on a stack that is
// only sure to be 16-byte aligned.
using Lanes32 = std::uint64_t __attribute__((vector_size(32)));

__attribute__((target("avx2"))) void count_chunk_32(const std::uint8_t *bytes, bool last,
                                                    ChunkCounts &chunk) {
  count_chunk_as<Lanes32>(bytes, last, chunk);
}
#endif

// The lanes of `x` moved down by `by` bytes (2 or 4), round: byte k of the result is byte
// k + by of x.
Lanes rotated(Lanes x, int by) {
  const Lanes swapped = {x[1], x[0]};
  return (x >> (8 * by)) | (swapped << (64 - 8 * by));
}

// The same 16 bytes seen as 16-bit counts, and back.
Counts as_counts(Lanes x) {
  Counts c;
  std::memcpy(&c, &x, sizeof c);
  return c;
}
Lanes as_lanes(Counts c) {
  Lanes x;
  std::memcpy(&x, &c, sizeof x);
  return x;
}

// The 16-bit counts of a residue's 16 lanes, laid out as even residues then odd ones.
void put_counts(Lanes even, Lanes odd, std::int32_t (&out)[16]) {
  std::uint16_t counts[2][8];
  std::memcpy(counts[0], &even, 16);
  std::memcpy(counts[1], &odd, 16);
  for (int k = 0; k < 8; ++k) {
    out[2 * k] = counts[0][k];
    out[2 * k + 1] = counts[1][k];
  }
}

// How many bytes of each residue have each value, from the bit planes' counts of `columns`
// pixel columns added up (32 bytes a residue in each column).
void values_of(Lanes low, Lanes high, Lanes both, int columns, Lanes (&values)[4]) {
  values[0] = (lanes(static_cast<std::uint8_t>(stretches_a_chunk * columns)) + both) - (low + high);
  values[1] = low - both;
  values[2] = high - both;
  values[3] = both;
}

// Adds the products of two residues' counts of each value, even residues and odd ones.
void add_products(const Lanes (&here)[4], const Lanes (&there)[4], Counts (&alike)[2]) {
  for (int value = 0; value < 4; ++value) {
    alike[0] += as_counts(here[value] & even_bytes) * as_counts(there[value] & even_bytes);
    alike[1] +=
        as_counts((here[value] >> 8) & even_bytes) * as_counts((there[value] >> 8) & even_bytes);
  }
}

// What the block's two chunks add up to, per step and parity: the products of counts and
// the differing pairs of both, and the last chunk's products alone, for the residues whose
// last pair would reach past the block.
struct BlockSums {
  Counts alike[2][2] = {}, last_alike[2][2] = {}; // at most 2 * 10 * 32 * 32
  Lanes differ[2][2] = {};
};

// Adds the chunk's products of counts: for each pair of the step's groups, how many pairs of
// a byte at residue r and a byte at r + step in the chunk would have the pair's two pixels
// alike, summed over the values. One row down the groups pair column c with c - 1, c and
// c + 1, so the partners' counts are added up first and each column takes one product.
void add_chunk(const ChunkCounts &chunk, bool last, BlockSums &sums) {
  Lanes down[3][4], two_down[3][4]; // the planes at residue r + 2 and r + 4
  for (int p = 0; p < 3; ++p)
    for (int column = 0; column < 4; ++column) {
      down[p][column] = rotated(chunk.planes[p][column], 2);
      two_down[p][column] = rotated(chunk.planes[p][column], 4);
    }
  Counts alike[2][2] = {};
  for (int column = 0; column < 4; ++column) {
    Lanes here[4], there[4];
    values_of(chunk.planes[0][column], chunk.planes[1][column], chunk.planes[2][column], 1, here);
    const int from = column > 0 ? column - 1 : 0, to = column < 3 ? column + 1 : 3;
    Lanes low = {}, high = {}, both = {};
    for (int partner = from; partner <= to; ++partner) {
      low += down[0][partner];
      high += down[1][partner];
      both += down[2][partner];
    }
    values_of(low, high, both, to - from + 1, there);
    add_products(here, there, alike[0]);
    values_of(two_down[0][column], two_down[1][column], two_down[2][column], 1, there);
    add_products(here, there, alike[1]);
  }
  for (int s = 0; s < 2; ++s)
    for (int parity = 0; parity < 2; ++parity) {
      sums.alike[s][parity] += alike[s][parity];
      if (last)
        sums.last_alike[s][parity] = alike[s][parity];
      sums.differ[s][parity] += chunk.differ[s][parity];
    }
}

// Each residue's likeness in 1024ths, as likeness_plainly has it with 32 bytes a residue in
// each chunk: per chunk the pairs expected to differ by chance, 32 a residue (31 in the last
// chunk where the last pair would reach past the block) times (pixel pairs a byte pair less
// products / 1024), less the pairs that differed.
using WholeLikeness = std::array<std::array<std::int32_t, 16>, 2>;

WholeLikeness likeness_of_kilobyte(const std::uint8_t *bytes, Counter count_chunk) {
  BlockSums sums;
  for (std::size_t from = 0; from < kilobyte; from += chunk_bytes) {
    const bool last = from + chunk_bytes == kilobyte;
    ChunkCounts chunk{};
    count_chunk(bytes + from, last, chunk);
    add_chunk(chunk, last, sums);
  }
  WholeLikeness out;
  for (int s = 0; s < 2; ++s) {
    std::int32_t alike[16], last_alike[16], differ[16];
    put_counts(as_lanes(sums.alike[s][0]), as_lanes(sums.alike[s][1]), alike);
    put_counts(as_lanes(sums.last_alike[s][0]), as_lanes(sums.last_alike[s][1]), last_alike);
    put_counts(sums.differ[s][0], sums.differ[s][1], differ);
    const int columns = s == 0 ? 10 : 4; // the pixel pairs of a byte pair, over the groups
    for (int residue = 0; residue < 16; ++residue) {
      const bool short_last = residue + steps[s] >= 16;
      const int pairs = 2 * stretches_a_chunk - short_last;
      out[s][residue] = columns * 1024 * pairs - stretches_a_chunk * alike[residue] +
                        (short_last ? last_alike[residue] : 0) - 1024 * differ[residue];
    }
  }
  return out;
}

} // namespace

int tile_phase_plainly(const std::uint8_t *bytes, std::size_t count, std::int64_t first) {
  return phase_of(likeness_plainly(bytes, count), static_cast<int>(first % 16));
}

namespace {

template <Counter count_chunk>
int phase_of_kilobyte(const std::uint8_t *bytes, std::int64_t first) {
  return phase_of(likeness_of_kilobyte(bytes, count_chunk), static_cast<int>(first % 16));
}

std::vector<TilePhaseWay> ways_here() {
  std::vector<TilePhaseWay> ways = {{"16 bytes at a time", phase_of_kilobyte<count_chunk_16>}};
#if defined(__GNUC__) && defined(__x86_64__) && !defined(_WIN32)
  if (__builtin_cpu_supports("avx2"))
    ways.push_back({"32 bytes at a time (AVX2)", phase_of_kilobyte<count_chunk_32>});
#endif
  return ways;
}

} // namespace

const std::vector<TilePhaseWay> &tile_phase_ways() {
  static const std::vector<TilePhaseWay> ways = ways_here();
  return ways;
}

int tile_phase(const std::uint8_t *bytes, std::size_t count, std::int64_t first) {
  if (count != kilobyte)
    return tile_phase_plainly(bytes, count, first);
  static const auto fastest = tile_phase_ways().back().phase;
  return fastest(bytes, first);
}
