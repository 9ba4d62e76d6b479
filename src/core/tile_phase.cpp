// The byte phase of tile art: of the 16 ways tile boundaries can fall, the one whose tiles
// keep their neighbouring pixels alike beyond chance and leave out only pairs that are not.
// See tile_phase.h; start with phase_of, then evidence_plainly (what is counted) and
// evidence_of_kilobyte (the same counts, fast, for the whole blocks that the classing hands
// over).
#include "tile_phase.h"

#include <array>
#include <cstddef>
#include <cstring>
#include <utility>
#include <vector>

namespace {

// Pixel pairs counted together, each a kind of neighbours: column c of byte i against column
// c + shift of byte i + step, for c from `first` to `last`. Within a tile, one and two rows
// down (steps 2 and 4, the three pairings one row down counted as one kind); across the seam
// to the next tile, column 7 of a row against column 0 of the same row in the next tile, 15
// bytes later, which pictures stored a row of tiles left to right make horizontal
// neighbours; and column 3 of a row against its column 4, the next byte.
enum Kind { one_row_down, two_rows_down, next_tile, row_middle, kinds };

struct PairGroup {
  Kind kind;
  int step, first, last, shift;
};
constexpr PairGroup pair_groups[] = {
    {one_row_down, 2, 0, 3, 0},  // each column
    {one_row_down, 2, 0, 2, 1},  // and a column right
    {one_row_down, 2, 1, 3, -1}, // and a column left
    {two_rows_down, 4, 0, 3, 0}, // each column
    {next_tile, 15, 3, 3, -3},   // column 7 of a row, column 0 of the next tile's
    {row_middle, 1, 3, 3, -3},   // column 3 of a row, its column 4
};
constexpr int steps[kinds] = {2, 4, 15, 1};
constexpr int pixel_pairs[kinds] = {10, 4, 1, 1}; // pixel pairs of a byte pair, over the groups

// The bytes of a tile whose pairs are not neighbours in one picture: for the kinds down (-1
// here) the tile's last `step` bytes, whose partners lie in the next tile; for the next
// tile's row a row's first byte (even offsets in the tile), for the row's middle its second
// (odd ones).
constexpr int apart_parity[kinds] = {-1, -1, 0, 1};

// Chance is judged from the pixel values of each stretch of this many bytes on its own, not
// from the whole block's: a block of text drawn into a picture 256 pixels wide holds two rows
// of tiles, often one full of ink and one nearly blank, and values pooled over both make the
// pairs across a seam look alike beyond chance when each row of tiles on its own shows
// nothing. On the corpus's stretches of such pictures chunks of 512 bytes found the phase on
// 797 of 874, chunks of 256 on 791, the whole block on 759.
constexpr std::size_t chunk_bytes = 512;

// Four floats side by side (GCC's and clang's vector extensions), for the sums over residues.
using Floats = float __attribute__((vector_size(16)));
using Words = std::int32_t __attribute__((vector_size(16)));

Floats floats_at(const float *at) {
  Floats four;
  std::memcpy(&four, at, sizeof four);
  return four;
}

// For each kind and residue r (position % 16 within the bytes given): how many of the pairs
// from bytes at r would differ by chance, and how many did. Floats hold a whole block's
// counts exactly (at most 640 pairs a residue, in 1024ths), so every way judges the same.
using Evidence = TilePhaseCounts;
static_assert(sizeof Evidence::expected / sizeof Evidence::expected[0] == kinds);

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
Evidence evidence_plainly(const std::uint8_t *bytes, std::size_t count) {
  Evidence out{};
  for (std::size_t from = 0; from < count; from += chunk_bytes) {
    const std::size_t to = count - from < chunk_bytes ? count : from + chunk_bytes;
    ValueCounts values;
    for (std::size_t i = from; i < to; ++i) {
      values.bytes[i % 16] += 1;
      for (int column = 0; column < 4; ++column)
        values.seen[i % 16][column][pixel(bytes[i], column)] += 1;
    }
    for (const PairGroup &g : pair_groups) {
      const auto step = static_cast<std::size_t>(g.step);
      std::array<int, 16> pairs{}, differ{};
      for (std::size_t i = from; i < to && i + step < count; ++i) {
        pairs[i % 16] += 1;
        for (int column = g.first; column <= g.last; ++column)
          differ[i % 16] += pixel(bytes[i], column) != pixel(bytes[i + step], column + g.shift);
      }
      for (int residue = 0; residue < 16; ++residue) {
        const int there = (residue + g.step) % 16;
        if (pairs[residue] == 0)
          continue;
        double alike = 0; // products of counts, summed over the group's columns and the values
        for (int column = g.first; column <= g.last; ++column)
          for (int value = 0; value < 4; ++value)
            alike += static_cast<double>(values.seen[residue][column][value]) *
                     values.seen[there][column + g.shift][value];
        const double columns = g.last - g.first + 1;
        const double chance =
            columns - alike / (static_cast<double>(values.bytes[residue]) * values.bytes[there]);
        out.expected[g.kind][residue] += static_cast<float>(pairs[residue] * chance);
        out.differ[g.kind][residue] += static_cast<float>(differ[residue]);
      }
    }
  }
  return out;
}

// How far a kind's pairs at a residue are alike beyond chance, weighed by what chance gives:
// the pairs expected to differ less those that did, over those expected and a damping of 16,
// so that a few pairs unlike by chance where few were expected to differ weigh little.
// Measured against the spread of chance (over the root of those expected): the same phases
// on the corpus, with neither a root nor a division by 0.
struct Alikeness {
  // Per kind, the residues four a vector: the pairs beyond chance squared over those expected
  // and the damping, and for the kinds down the alikeness above 0.
  Floats squared[kinds][4], above[2][4];
  // The squares of the next tile's row and of the row's middle summed over each parity.
  float squared_by_parity[kinds][2];
};

// What a judgement reads of the alikeness: the halves (every kind's squares), the rows (the
// kinds down's alikeness above 0), or both. Beside the neighbours one of them is judged at a
// time, and working out only that one halves the cost of the counts added up (tile_phase_beside).
enum Reading { halves_and_rows, halves_only, rows_only };
constexpr bool reads_halves(Reading r) {
  return r != rows_only;
}
constexpr bool reads_rows(Reading r) {
  return r != halves_only;
}
// The kinds the reading needs counts of: the rows only those down.
constexpr int kinds_read(Reading r) {
  return reads_halves(r) ? kinds : 2;
}

template <Reading reading = halves_and_rows> Alikeness alikeness_of(const Evidence &e) {
  constexpr Floats damping = {16, 16, 16, 16};
  Alikeness z;
  for (int kind = 0; kind < kinds_read(reading); ++kind) {
    Floats by_parity = {};
    for (int k = 0; k < 4; ++k) {
      const Floats expected = floats_at(&e.expected[kind][4 * k]);
      const Floats beyond = expected - floats_at(&e.differ[kind][4 * k]);
      const Floats weight = 1 / (expected + damping);
      if constexpr (reads_halves(reading)) {
        const Floats squared = beyond * beyond * weight;
        z.squared[kind][k] = squared;
        by_parity += squared;
      }
      if (kind >= 2 || !reads_rows(reading))
        continue;
      const Words positive = beyond > 0; // all ones where beyond is above 0
      Words bits;
      std::memcpy(&bits, &beyond, sizeof bits);
      bits &= positive;
      Floats above;
      std::memcpy(&above, &bits, sizeof above);
      z.above[kind][k] = above * weight;
    }
    if constexpr (reads_halves(reading)) {
      z.squared_by_parity[kind][0] = by_parity[0] + by_parity[2];
      z.squared_by_parity[kind][1] = by_parity[1] + by_parity[3];
    }
  }
  return z;
}

// What the tiles starting at each byte residue q leave apart: for the parity the squares of
// every kind, for the row the kinds down's alikeness above 0. Summed for four q side by side.
struct Apart {
  std::array<float, 16> halves, rows;
};

// The residues q + offset (mod 16) of the four q of vector k, from a kind's four vectors:
// shuffled in registers, since reading them back from memory at an offset from where they
// were just written would wait for the writes.
template <int offset> Floats residues_on(const Floats (&four)[4], int k) {
  const Floats &before = four[(k + 3) % 4], &at = four[k];
  if constexpr (offset == 12)
    return before;
  else
    return __builtin_shufflevector(before, at, offset - 12, offset - 11, offset - 10, offset - 9);
}

// Adds a down kind's residues q + 16 - step .. q + 15, in that order, to the sums of vector k.
template <int step, Reading reading>
void add_last_rows(const Alikeness &z, int kind, int k, Floats &halves, Floats &rows) {
  [&]<int... i>(std::integer_sequence<int, i...>) {
    if constexpr (reads_halves(reading))
      ((halves += residues_on<16 - step + i>(z.squared[kind], k)), ...);
    if constexpr (reads_rows(reading))
      ((rows += residues_on<16 - step + i>(z.above[kind], k)), ...);
  }
  (std::make_integer_sequence<int, step>{});
}

// The sums the reading reads; the others are left 0.
template <Reading reading = halves_and_rows> Apart apart_of(const Alikeness &z) {
  static_assert(steps[one_row_down] == 2 && steps[two_rows_down] == 4);
  Floats halves[4], rows[4];
  for (int k = 0; k < 4; ++k) {
    halves[k] = rows[k] = Floats{};
    for (int kind = next_tile; kind < kinds && reads_halves(reading); ++kind) {
      const float *by_parity = z.squared_by_parity[kind];
      const int even = apart_parity[kind], odd = 1 - apart_parity[kind];
      halves[k] += Floats{by_parity[even], by_parity[odd], by_parity[even], by_parity[odd]};
    }
    add_last_rows<2, reading>(z, one_row_down, k, halves[k], rows[k]);
    add_last_rows<4, reading>(z, two_rows_down, k, halves[k], rows[k]);
  }
  Apart out;
  std::memcpy(out.halves.data(), halves, sizeof halves);
  std::memcpy(out.rows.data(), rows, sizeof rows);
  return out;
}

// Apart's entries are by the residue of the tiles' start in the bytes judged, which start at
// image residue `start`: phase p is entry (p - start) % 16.
float at_phase(const std::array<float, 16> &by_residue, int phase, int start) {
  return by_residue[static_cast<std::size_t>((phase - start) & 15)];
}

// The phase whose tiles leave the least apart by the halves: the first in order.
int half_of(const Apart &apart, int start) {
  int half = 0;
  float least = at_phase(apart.halves, 0, start);
  for (int phase = 1; phase < 16; ++phase) {
    const float here = at_phase(apart.halves, phase, start);
    half = here < least ? phase : half;
    least = here < least ? here : least;
  }
  return half;
}

// The phase of the given parity whose tiles leave the least apart by the rows.
int row_of(const Apart &apart, int parity, int start) {
  int best = parity;
  float least = at_phase(apart.rows, best, start);
  for (int phase = best + 2; phase < 16; phase += 2) {
    const float here = at_phase(apart.rows, phase, start);
    best = here < least ? phase : best;
    least = here < least ? here : least;
  }
  return best;
}

// The phase. Within a tile, neighbouring pixels belong to one drawing and differ less often
// than chance would have them; pairs that are not neighbours in the picture (across the seam
// from one tile's last row to the next tile's first, and half a tile sideways) differ about as
// often as chance. So the phase is the one whose tiles leave apart only pairs that look like
// chance. First the half (the phase's parity), from every kind, by the squares of the
// alikeness left apart, alike or unlike: a picture stored a row of tiles left to right tells
// it by the next tile's row, a lone tile by its rows' middles. Then the row, from the pairs
// down alone, by the alikeness above chance that they leave apart, since a seam between rows
// that differ more than chance (stripes) is as good a seam as any.
// Measured on the corpus's stretches of 64 tiles of text drawn into pictures and of the demo's
// pictures: plain smoothness over the pairs down and across a row's middle 58 %; likeness
// beyond chance over the pairs down 762 of 874 and 39 of 40, weighed by chance as here 772 and
// 40; with the next tile's row and the row's middle in the same sum 764 and 31 (the middles
// of stripes mislead). In two steps as here the parity is right on 869 of 874 (827 before) and
// the phase on 797 and 40; the rows judged by the squares instead 759, by the raw likeness
// 781 and 39. The rows still wrong are those of text whose lines end at a tile's row: the
// seam between two lines is as much apart as the tile's own, and a row off looks the same.
// Tried for those and dropped: the damping of the rows' alikeness from 1 to 64, or over the
// root of those expected (76 to 79 wrong against 77); the most apart of the two chunks instead
// of their sum (80); pairs a picture's width W apart, the last row of a tile against the
// first of the tile W on (16 W - 14 bytes), which in the true phase are neighbours and a row
// off are not. With W given as the pictures' own 32, their alikeness above chance taken from
// what the rows leave apart found 829 of 874 (with the pairs two rows down as well, 825);
// with W searched from 1 to 48 in the block, at best 802 and mostly fewer than 797 (395 to
// 694 by the ways of choosing W tried), W found on at most 574 of the 874: text whose glyphs
// are 8 or 16 pixels wide looks as alike a tile's width to either side (a glyph's column
// over another glyph's), so only seams through ink show W, and those rows are right already.
// The neighbouring blocks tell more (tile_phase_beside).
int phase_in(const Apart &apart, int start) {
  return row_of(apart, half_of(apart, start) % 2, start);
}
int phase_of(const Evidence &e, int start) {
  return phase_in(apart_of(alikeness_of(e)), start);
}

// Whether the row of `phase` stands out from the other rows of its half: the next least apart
// leaves more apart than it by over sure_margin of the mean of the half's eight rows, a
// measure of the picture's own scale. On the corpus's stretches of text in pictures whose own
// row is wrong and half right, the margin is 0.13 of the mean on nine in ten and 0.34 at most
// (0.14 and 0.44 on 16 more corpora made alike), while 55 % of the stretches right alone stand
// out by more. Of the 874 stretches 32 tiles wide, 867 come out right beside their neighbours
// with 0.35 to 0.45 (865 with 0.3 or 0.6); on the 16 corpora 0.4 is the best, 0.35 to 0.5
// within 5 of it (see tile_phase_beside for what it decides).
constexpr float sure_margin = 0.4f;

bool stands_out(const Apart &apart, int phase, int start) {
  const float own = at_phase(apart.rows, phase, start);
  float next = 0, sum = 0;
  bool first = true;
  for (int other = phase % 2; other < 16; other += 2) {
    const float here = at_phase(apart.rows, other, start);
    sum += here;
    if (other != phase) {
      next = first || here < next ? here : next;
      first = false;
    }
  }
  return (next - own) * 8 > sure_margin * sum;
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

// What a chunk adds up, a count a residue: the bytes with each bit plane's bit (low, high,
// both) in each pixel column, and per kind the pixel pairs that differ, as 16-bit counts of
// the even residues and of the odd ones.
struct ChunkCounts {
  Lanes planes[3][4];
  Lanes differ[kinds][2];
};

constexpr Lanes even_bytes = {0x00ff00ff00ff00ffULL, 0x00ff00ff00ff00ffULL};

// The counting, for a vector `Wide` of one stretch (Lanes) or of two side by side (AVX2's 32
// bytes, taken at run time where the processor has it). Wide values are passed only by
// reference and the helpers are always inlined, so that each use is compiled for its
// caller's instructions.
template <typename Wide> constexpr int stretches_in = static_cast<int>(sizeof(Wide) / 16);

// The stretches of a round: eight vectors, so that each lane of a vector counts at most 8 in a
// nibble of the value counts (which holds 15) and 80 in a byte of the step of 2's differing
// pairs (at most 10 a stretch; a byte holds 255). The nibbles are split into bytes before the
// vector's stretches are added together, so that AVX2's two stretches a vector take half the
// rounds of 16 bytes at a time: 1,286 instructions a chunk with AVX2, 1,425 with rounds of 8
// stretches for both (callgrind).
template <typename Wide> constexpr int stretches_a_round = 8 * stretches_in<Wide>;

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

// The masks of the counting, a word of each repeated across the vector.
template <typename Wide> struct Masks {
  Wide m55, m03, m11, m33, m15, m0f;
  Masks() {
    fill(m55, 0x5555555555555555ULL);
    fill(m03, 0x0303030303030303ULL);
    fill(m11, 0x1111111111111111ULL);
    fill(m33, 0x3333333333333333ULL);
    fill(m15, 0x1515151515151515ULL);
    fill(m0f, 0x0f0f0f0f0f0f0f0fULL);
  }
};

// The differing pairs of the stretches at `at`, per byte lane: one row down each column, a
// column right (columns 0..2 of v) and a column left (1..3), one bit a pixel each, so that
// their sum fits the pixel's two bits; two rows down, a bit a pixel; and the pairs of column 3
// with the next tile's and the next byte's column 0, a bit each in the byte's two nibbles. The
// block's last stretches (`at_end`) take their partners past the block as zeros and clear
// those lanes.
template <typename Wide> struct PairFields { Wide sum2, two_down, next; };

template <typename Wide, bool at_end>
[[gnu::always_inline]] inline void pair_fields(const std::uint8_t *at, const Masks<Wide> &m,
                                               PairFields<Wide> &f) {
  Wide v, v1, v2, v4, v15;
  std::uint8_t end[sizeof(Wide) + 15] = {};
  const std::uint8_t *from = at;
  if (at_end) {
    std::memcpy(end, at, sizeof(Wide));
    from = end;
  }
  load_into(v, from);
  load_into(v1, from + 1);
  load_into(v2, from + 2);
  load_into(v4, from + 4);
  load_into(v15, from + 15);
  const Wide down = v ^ v2, right = v ^ (v2 >> 2), left = (v >> 2) ^ v2, two = v ^ v4;
  f.sum2 = ((down | (down >> 1)) & m.m55) + ((right | (right >> 1)) & m.m15) +
           ((left | (left >> 1)) & m.m15);
  f.two_down = (two | (two >> 1)) & m.m55;
  const Wide column3 = v >> 6;
  const Wide pairs = ((column3 ^ v15) & m.m03) | (((column3 ^ v1) & m.m03) << 4);
  f.next = (pairs | (pairs >> 1)) & m.m11;
  if (at_end) {
    constexpr std::size_t words = sizeof(Wide) / 8;
    f.sum2[words - 1] &= 0x0000ffffffffffffULL;     // residues 14, 15 none a row down
    f.two_down[words - 1] &= 0x00000000ffffffffULL; // nor 12 .. 15 two rows down
    // Only residue 0 has a next tile (bit 0), and all but 15 a next byte (bit 4).
    f.next[words - 2] &= 0x1010101010101011ULL;
    f.next[words - 1] &= 0x0010101010101010ULL;
  }
}

// A vector's nibbles, low and high, as bytes, each vector's stretches added up.
template <typename Wide>
[[gnu::always_inline]] inline void fold_nibbles(Lanes &low, Lanes &high, const Wide &nibbles,
                                                const Wide &m0f) {
  low = Lanes{};
  high = Lanes{};
  fold_into(low, nibbles & m0f);
  fold_into(high, (nibbles >> 4) & m0f);
}

// Adds the sums of each byte's 2-bit fields in pairs, a nibble each; or of its nibbles.
template <typename Wide>
[[gnu::always_inline]] inline void add_nibble_sums(Wide &out, const Wide &fields,
                                                   const Masks<Wide> &m) {
  out += (fields & m.m33) + ((fields >> 2) & m.m33);
}
template <typename Wide>
[[gnu::always_inline]] inline void add_nibbles(Wide &out, const Wide &nibbles,
                                               const Masks<Wide> &m) {
  out += (nibbles & m.m0f) + ((nibbles >> 4) & m.m0f);
}

// Adds the differing pairs of two vectors of stretches from `at` to a round's counts, per
// byte lane, the second the block's last when `at_end`. Two vectors' fields are added before
// they are counted: at most 6 a nibble a row down (12 for both) and 1 a field two rows down.
template <typename Wide, bool at_end>
[[gnu::always_inline]] inline void count_pairs(const std::uint8_t *at, const Masks<Wide> &m,
                                               Wide &differ2, Wide &differ4, Wide &beside) {
  PairFields<Wide> a, b;
  pair_fields<Wide, false>(at, m, a);
  pair_fields<Wide, at_end>(at + sizeof(Wide), m, b);
  Wide nibbles2 = {}, nibbles4 = {};
  add_nibble_sums(nibbles2, a.sum2, m);
  add_nibble_sums(nibbles2, b.sum2, m);
  add_nibbles(differ2, nibbles2, m);
  add_nibble_sums(nibbles4, a.two_down + b.two_down, m);
  add_nibbles(differ4, nibbles4, m);
  beside += a.next + b.next;
}

// Fills `chunk` whole, the first round setting each count and the others adding to it.
// First the bit planes of a chunk's pixels, in rounds of stretches_a_round: each plane's
// pixels are added up in their 2-bit fields over three vectors at most, then columns 0 and 2
// and columns 1 and 3 a nibble each, then moved to a byte each. Then the differing pairs of
// the chunk's bytes (count_pairs), in rounds as well.
template <typename Wide>
[[gnu::always_inline]] inline void count_chunk_as(const std::uint8_t *bytes, bool last,
                                                  ChunkCounts &chunk) {
  constexpr int step = stretches_in<Wide>, a_round = stretches_a_round<Wide>;
  const Masks<Wide> m;
  const Wide &m55 = m.m55, &m33 = m.m33;
  for (int first = 0; first < stretches_a_chunk; first += a_round) {
    Wide low02 = {}, low13 = {}, high02 = {}, high13 = {}, both02 = {}, both13 = {};
    for (int group = first; group < first + a_round; group += 3 * step) {
      Wide low = {}, high = {}, both = {}; // at most 3 a field
      for (int s = group; s < group + 3 * step && s < first + a_round; s += step) {
        Wide v;
        load_into(v, bytes + 16 * s);
        const Wide low_bits = v & m55, high_bits = (v >> 1) & m55;
        low += low_bits;
        high += high_bits;
        both += low_bits & high_bits;
      }
      low02 += low & m33;
      low13 += (low >> 2) & m33;
      high02 += high & m33;
      high13 += (high >> 2) & m33;
      both02 += both & m33;
      both13 += (both >> 2) & m33;
    }
    const Wide *rounds[3][2] = {{&low02, &low13}, {&high02, &high13}, {&both02, &both13}};
    for (int p = 0; p < 3; ++p)
      for (int parity = 0; parity < 2; ++parity) {
        Lanes even_columns, odd_columns;
        fold_nibbles(even_columns, odd_columns, *rounds[p][parity], m.m0f);
        chunk.planes[p][parity] =
            first == 0 ? even_columns : chunk.planes[p][parity] + even_columns;
        chunk.planes[p][parity + 2] =
            first == 0 ? odd_columns : chunk.planes[p][parity + 2] + odd_columns;
      }
  }
  for (int first = 0; first < stretches_a_chunk; first += a_round) {
    Wide differ2 = {}, differ4 = {}, beside = {};
    // Two loops of fixed length, which the compiler unrolls whole.
    const std::uint8_t *round_bytes = bytes + 16 * first;
    constexpr int two = 2 * step;
    if (last && first + a_round == stretches_a_chunk) {
      for (int s = 0; s < a_round - two; s += two)
        count_pairs<Wide, false>(round_bytes + 16 * s, m, differ2, differ4, beside);
      count_pairs<Wide, true>(round_bytes + 16 * (a_round - two), m, differ2, differ4, beside);
    } else {
      for (int s = 0; s < a_round; s += two)
        count_pairs<Wide, false>(round_bytes + 16 * s, m, differ2, differ4, beside);
    }
    Lanes round[kinds] = {};
    fold_into(round[one_row_down], differ2);
    fold_into(round[two_rows_down], differ4);
    fold_nibbles(round[next_tile], round[row_middle], beside, m.m0f);
    for (int kind = 0; kind < kinds; ++kind) {
      const Lanes even = round[kind] & even_bytes, odd = (round[kind] >> 8) & even_bytes;
      chunk.differ[kind][0] = first == 0 ? even : chunk.differ[kind][0] + even;
      chunk.differ[kind][1] = first == 0 ? odd : chunk.differ[kind][1] + odd;
    }
  }
}

using Counter = void (*)(const std::uint8_t *bytes, bool last, ChunkCounts &chunk);

void count_chunk_16(const std::uint8_t *bytes, bool last, ChunkCounts &chunk) {
  count_chunk_as<Lanes>(bytes, last, chunk);
}

#if defined(__GNUC__) && defined(__x86_64__) && !defined(_WIN32)
// Two stretches a vector with AVX2, where the processor has it: half the instructions for
// the counting, 0.62 to 0.72 against 0.43 to 0.46 us a block on the 15-core machine's AMD EPYC
// (bench classify/tile_phase_way). Not on Windows, where GCC keeps 32-byte vectors on a stack that
// is only sure to be 16-byte aligned.
using Lanes32 = std::uint64_t __attribute__((vector_size(32)));

__attribute__((target("avx2"))) void count_chunk_32(const std::uint8_t *bytes, bool last,
                                                    ChunkCounts &chunk) {
  count_chunk_as<Lanes32>(bytes, last, chunk);
}
#endif

// 16-bit counts seen as the bytes of Lanes.
Lanes as_lanes(Counts c) {
  Lanes x;
  std::memcpy(&x, &c, sizeof x);
  return x;
}

// The 16-bit counts of the even residues and of the odd ones, as floats in residue order.
// Seen as 32-bit words, each half of the words holds every fourth residue: residues 0, 4, 8,
// 12 in the even counts' low halves, 2, 6, 10, 14 in their high ones, 1, 5, .. and 3, 7, .. in
// the odd ones'. Converted as they are and put in order as a 4 x 4 transpose.

// The counts as words, by_fourth[j] residues j, j + 4, j + 8 and j + 12.
void words_of(Lanes even, Lanes odd, Words (&by_fourth)[4]) {
  Words words[2];
  std::memcpy(&words[0], &even, sizeof even);
  std::memcpy(&words[1], &odd, sizeof odd);
  by_fourth[0] = words[0] & 0xffff;
  by_fourth[1] = words[1] & 0xffff;
  by_fourth[2] = words[0] >> 16;
  by_fourth[3] = words[1] >> 16;
}

// Words in the order words_of gives them, as floats in residue order, scaled by `scale`.
void put_words(const Words (&by_fourth)[4], float scale, float (&out)[16]) {
  const Floats r0 = __builtin_convertvector(by_fourth[0], Floats) * scale,
               r1 = __builtin_convertvector(by_fourth[1], Floats) * scale,
               r2 = __builtin_convertvector(by_fourth[2], Floats) * scale,
               r3 = __builtin_convertvector(by_fourth[3], Floats) * scale;
  const Floats low01 = __builtin_shufflevector(r0, r1, 0, 4, 1, 5),
               high01 = __builtin_shufflevector(r0, r1, 2, 6, 3, 7),
               low23 = __builtin_shufflevector(r2, r3, 0, 4, 1, 5),
               high23 = __builtin_shufflevector(r2, r3, 2, 6, 3, 7);
  const Floats rows[4] = {
      __builtin_shufflevector(low01, low23, 0, 1, 4, 5),
      __builtin_shufflevector(low01, low23, 2, 3, 6, 7),
      __builtin_shufflevector(high01, high23, 0, 1, 4, 5),
      __builtin_shufflevector(high01, high23, 2, 3, 6, 7),
  };
  std::memcpy(out, rows, sizeof rows);
}

void put_counts(Lanes even, Lanes odd, float (&out)[16]) {
  Words by_fourth[4];
  words_of(even, odd, by_fourth);
  put_words(by_fourth, 1, out);
}

// The products of counts, for a vector `Wide` of one chunk's 16 residues (Lanes) or of both
// chunks' side by side (AVX2's 32 bytes), helpers always inlined as for the counting. Counts
// of Wide are its 16-bit lanes.
template <typename Wide> struct CountsOf;
template <> struct CountsOf<Lanes> { using type = Counts; };

// The bytes of a vector `Wide`, for shuffling them.
template <typename Wide> struct BytesOf;

// Byte k of `out` is byte (k + by) % 16 of the 16 bytes of `x` that hold it.
template <int by, typename Bytes, std::size_t... k>
[[gnu::always_inline]] inline void bytes_rotated(Bytes &out, const Bytes &x,
                                                 std::index_sequence<k...>) {
  out = __builtin_shufflevector(x, x, ((k & ~std::size_t{15}) | ((k + by) & 15))...);
}

// The lanes of each 16 bytes of `x` moved down by `by` bytes (1 .. 15 but 8), round: byte k
// of the result is byte (k + by) % 16 of x's 16. AVX2 has a byte shuffle, one instruction
// where the 64-bit halves' shifts take four (the products of counts took 957 instructions a
// block with the shifts, callgrind); the baseline's 16 bytes have no byte shuffle, and shift.
template <int by, typename Wide>
[[gnu::always_inline]] inline void rotate_into(Wide &out, const Wide &x) {
  if constexpr (sizeof(Wide) == 32) {
    using Bytes = typename BytesOf<Wide>::type;
    Bytes bytes, rotated;
    std::memcpy(&bytes, &x, sizeof bytes);
    bytes_rotated<by>(rotated, bytes, std::make_index_sequence<sizeof(Wide)>{});
    std::memcpy(&out, &rotated, sizeof out);
  } else {
    Wide from = x, swapped;
    for (std::size_t i = 0; i < sizeof(Wide) / 8; i += 2) {
      swapped[i] = x[i + 1];
      swapped[i + 1] = x[i];
    }
    constexpr int shift = by > 8 ? by - 8 : by;
    if (by > 8)
      std::swap(from, swapped);
    out = (from >> (8 * shift)) | (swapped << (64 - 8 * shift));
  }
}

// How many bytes of each residue have each value, from the bit planes' counts of `columns`
// pixel columns added up (32 bytes a residue in each column).
template <typename Wide>
[[gnu::always_inline]] inline void values_of(const Wide &low, const Wide &high, const Wide &both,
                                             int columns, Wide (&values)[4]) {
  Wide bytes;
  fill(bytes, 0x0101010101010101ULL * static_cast<std::uint64_t>(stretches_a_chunk * columns));
  values[0] = (bytes + both) - (low + high);
  values[1] = low - both;
  values[2] = high - both;
  values[3] = both;
}

// Adds the products of two residues' counts of each value, even residues and odd ones: the
// even ones masked, the odd ones shifted down their 16-bit lanes.
template <typename Wide, typename WideCounts = typename CountsOf<Wide>::type>
[[gnu::always_inline]] inline void add_products(const Wide (&here)[4], const Wide (&there)[4],
                                                WideCounts (&alike)[2]) {
  const WideCounts even = WideCounts{} + 0x00ff;
  for (int value = 0; value < 4; ++value) {
    WideCounts a, b;
    std::memcpy(&a, &here[value], sizeof a);
    std::memcpy(&b, &there[value], sizeof b);
    alike[0] += (a & even) * (b & even);
    alike[1] += (a >> 8) * (b >> 8);
  }
}

// Each kind's products of counts in one chunk, even residues and odd ones: at most
// 10 * 32 * 32 a residue, twice that for two chunks.
template <typename Wide> using WideAlike = typename CountsOf<Wide>::type[kinds][2];
using ChunkAlike = WideAlike<Lanes>;

// Adds the products of column 3's values in `here` and column 0's `by` bytes on.
template <int by, typename Wide, typename WideCounts = typename CountsOf<Wide>::type>
[[gnu::always_inline]] inline void add_beside(const Wide (&planes)[3][4], const Wide (&here)[4],
                                              WideCounts (&alike)[2]) {
  Wide there[4], rotated[3];
  for (int p = 0; p < 3; ++p)
    rotate_into<by>(rotated[p], planes[p][0]);
  values_of(rotated[0], rotated[1], rotated[2], 1, there);
  add_products(here, there, alike);
}

template <typename Wide>
[[gnu::always_inline]] inline void alike_in(const Wide (&planes)[3][4], WideAlike<Wide> &alike) {
  Wide down[3][4], two_down[3][4]; // the planes at residue r + 2 and r + 4
  for (int p = 0; p < 3; ++p)
    for (int column = 0; column < 4; ++column) {
      rotate_into<2>(down[p][column], planes[p][column]);
      rotate_into<4>(two_down[p][column], planes[p][column]);
    }
  for (int kind = 0; kind < kinds; ++kind)
    alike[kind][0] = alike[kind][1] = typename CountsOf<Wide>::type{};
  for (int column = 0; column < 4; ++column) {
    Wide here[4], there[4];
    values_of(planes[0][column], planes[1][column], planes[2][column], 1, here);
    const int from = column > 0 ? column - 1 : 0, to = column < 3 ? column + 1 : 3;
    Wide low = {}, high = {}, both = {};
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
  // Column 3 against column 0 of the bytes 15 on (the next tile's row) and 1 on.
  Wide here[4];
  values_of(planes[0][3], planes[1][3], planes[2][3], 1, here);
  add_beside<15>(planes, here, alike[next_tile]);
  add_beside<1>(planes, here, alike[row_middle]);
}

// Both chunks' products added up, and the last chunk's alone.
using Aliker = void (*)(const ChunkCounts &first, const ChunkCounts &last, ChunkAlike &both,
                        ChunkAlike &of_last);

// One chunk at a time, the same code for both.
[[gnu::noinline]] void alike_in_16(const Lanes (&planes)[3][4], ChunkAlike &alike) {
  alike_in<Lanes>(planes, alike);
}

void alike_16(const ChunkCounts &first, const ChunkCounts &last, ChunkAlike &both,
              ChunkAlike &of_last) {
  ChunkAlike of_first;
  alike_in_16(first.planes, of_first);
  alike_in_16(last.planes, of_last);
  for (int kind = 0; kind < kinds; ++kind)
    for (int parity = 0; parity < 2; ++parity)
      both[kind][parity] = of_first[kind][parity] + of_last[kind][parity];
}

#if defined(__GNUC__) && defined(__x86_64__) && !defined(_WIN32)
using Counts32 = std::uint16_t __attribute__((vector_size(32)));
template <> struct CountsOf<Lanes32> { using type = Counts32; };
using Bytes32 = std::uint8_t __attribute__((vector_size(32)));
template <> struct BytesOf<Lanes32> { using type = Bytes32; };

// The first chunk in the low 16 bytes of each vector, the last in the high ones.
__attribute__((target("avx2"))) void alike_32(const ChunkCounts &first, const ChunkCounts &last,
                                              ChunkAlike &both, ChunkAlike &of_last) {
  Lanes32 planes[3][4];
  for (int p = 0; p < 3; ++p)
    for (int column = 0; column < 4; ++column) {
      const Lanes f = first.planes[p][column], l = last.planes[p][column];
      planes[p][column] = __builtin_shufflevector(f, l, 0, 1, 2, 3); // one insert, not four
    }
  WideAlike<Lanes32> alike;
  alike_in<Lanes32>(planes, alike);
  for (int kind = 0; kind < kinds; ++kind)
    for (int parity = 0; parity < 2; ++parity) {
      Counts halves[2];
      std::memcpy(halves, &alike[kind][parity], sizeof halves);
      both[kind][parity] = halves[0] + halves[1];
      of_last[kind][parity] = halves[1];
    }
}
#endif

// Per kind and residue, the pixel pairs of a block's byte pairs from the residue in 1024ths
// (64 byte pairs, one fewer where the last would reach past the block), and whether the last
// is missing (all ones), in the order of words_of.
struct PairCounts {
  std::int32_t whole[kinds][4][4], short_last[kinds][4][4];
};
constexpr PairCounts pair_counts = [] {
  PairCounts counts{};
  for (int kind = 0; kind < kinds; ++kind)
    for (int residue = 0; residue < 16; ++residue) {
      const bool short_last = residue + steps[kind] >= 16;
      counts.short_last[kind][residue % 4][residue / 4] = short_last ? -1 : 0;
      counts.whole[kind][residue % 4][residue / 4] =
          pixel_pairs[kind] * 1024 * (2 * stretches_a_chunk - short_last);
    }
  return counts;
}();

Words words_at(const std::int32_t *at) {
  Words four;
  std::memcpy(&four, at, sizeof four);
  return four;
}

// Each kind's and residue's counts as evidence_plainly has them with 32 bytes a residue in
// each chunk: per chunk the pairs expected to differ by chance, 32 a residue (31 in the last
// chunk where the last pair would reach past the block) times (pixel pairs a byte pair less
// products / 1024), and the pairs that differed. Every count is a whole number below 2^24,
// which floats hold exactly: worked out in whole numbers and converted once, in place of
// three conversions a kind (the products, the last chunk's, the differing pairs) and the
// sums in floats (494 instructions a block, callgrind).
Evidence evidence_of_kilobyte(const std::uint8_t *bytes, Counter count_chunk, Aliker alike_of) {
  ChunkCounts first, last; // each count_chunk_as fills whole
  count_chunk(bytes, false, first);
  count_chunk(bytes + chunk_bytes, true, last);
  ChunkAlike alike_both, alike_last;
  alike_of(first, last, alike_both, alike_last);
  Evidence out;
  for (int kind = 0; kind < kinds; ++kind) {
    Words alike[4], last_alike[4], expected[4];
    words_of(as_lanes(alike_both[kind][0]), as_lanes(alike_both[kind][1]), alike);
    words_of(as_lanes(alike_last[kind][0]), as_lanes(alike_last[kind][1]), last_alike);
    for (int j = 0; j < 4; ++j)
      expected[j] = words_at(pair_counts.whole[kind][j]) - stretches_a_chunk * alike[j] +
                    (words_at(pair_counts.short_last[kind][j]) & last_alike[j]);
    put_words(expected, 1.0f / 1024, out.expected[kind]);
    put_counts(first.differ[kind][0] + last.differ[kind][0],
               first.differ[kind][1] + last.differ[kind][1], out.differ[kind]);
  }
  return out;
}

} // namespace

int tile_phase_plainly(const std::uint8_t *bytes, std::size_t count, std::int64_t first) {
  return phase_of(evidence_plainly(bytes, count), static_cast<int>(first % 16));
}

namespace {

// A block's own phase put beside its counts, `first` its image position. In place, and the
// counts made where they are returned: each copy of the 528 bytes took some 70 instructions
// a block.
void judge(TilePhaseCounts &counts, std::int64_t first) {
  counts.start = static_cast<int>(first % 16);
  const Apart apart = apart_of(alikeness_of(counts));
  counts.phase = phase_in(apart, counts.start);
  counts.sure = stands_out(apart, counts.phase, counts.start);
}

using Judge = void (*)(TilePhaseCounts &counts, std::int64_t first);

#if defined(__GNUC__) && defined(__x86_64__) && !defined(_WIN32)
// The same judgement (and phase alone) in AVX's three-operand instructions, where the AVX2
// ways are: the same floats (no fused multiply-add is enabled), fewer copies between
// registers. The judgement of a block took 950 instructions in the baseline's, 550 in these;
// beside the neighbours 615 a block and 407 (callgrind of --regions over the machine code).
__attribute__((target("avx2"), flatten)) void judge_32(TilePhaseCounts &counts,
                                                       std::int64_t first) {
  judge(counts, first);
}
__attribute__((target("avx2"), flatten)) int phase_of_32(const Evidence &e, int start) {
  return phase_of(e, start);
}
#endif

template <Counter count_chunk, Aliker alike_of, Judge judge_of = judge>
TilePhaseCounts counts_of_kilobyte(const std::uint8_t *bytes, std::int64_t first) {
  TilePhaseCounts counts = evidence_of_kilobyte(bytes, count_chunk, alike_of);
  judge_of(counts, first);
  return counts;
}

template <Counter count_chunk, Aliker alike_of, int (*phase_by)(const Evidence &, int) = phase_of>
int phase_of_kilobyte(const std::uint8_t *bytes, std::int64_t first) {
  return phase_by(evidence_of_kilobyte(bytes, count_chunk, alike_of), static_cast<int>(first % 16));
}

// A way of judging a whole block, with the counts it judges by (what tile_phase_counts gives).
struct Way {
  TilePhaseWay judged;
  TilePhaseCounts (*counts)(const std::uint8_t *bytes, std::int64_t first);
};

std::vector<Way> ways_here() {
  std::vector<Way> ways = {{{"16 bytes at a time", phase_of_kilobyte<count_chunk_16, alike_16>},
                            counts_of_kilobyte<count_chunk_16, alike_16>}};
#if defined(__GNUC__) && defined(__x86_64__) && !defined(_WIN32)
  if (__builtin_cpu_supports("avx2"))
    ways.push_back(
        {{"32 bytes at a time (AVX2)", phase_of_kilobyte<count_chunk_32, alike_32, phase_of_32>},
         counts_of_kilobyte<count_chunk_32, alike_32, judge_32>});
#endif
  return ways;
}

const std::vector<Way> &ways() {
  static const std::vector<Way> here = ways_here();
  return here;
}

} // namespace

const std::vector<TilePhaseWay> &tile_phase_ways() {
  static const std::vector<TilePhaseWay> judged = [] {
    std::vector<TilePhaseWay> out;
    for (const Way &way : ways())
      out.push_back(way.judged);
    return out;
  }();
  return judged;
}

TilePhaseCounts tile_phase_counts_plainly(const std::uint8_t *bytes, std::size_t count,
                                          std::int64_t first) {
  TilePhaseCounts counts = evidence_plainly(bytes, count);
  judge(counts, first);
  return counts;
}

TilePhaseCounts tile_phase_counts(const std::uint8_t *bytes, std::size_t count,
                                  std::int64_t first) {
  if (count != kilobyte)
    return tile_phase_counts_plainly(bytes, count, first);
  static const auto fastest = ways().back().counts;
  return fastest(bytes, first);
}

int tile_phase(const std::uint8_t *bytes, std::size_t count, std::int64_t first) {
  if (count != kilobyte)
    return tile_phase_plainly(bytes, count, first);
  static const auto fastest = tile_phase_ways().back().phase;
  return fastest(bytes, first);
}

namespace {

// What was measured, on the corpus laid out as one image (test_classify.cpp), each stretch of a
// picture with the stretches on either side that the classing calls tile art, whatever they are;
// the figures for the 874 stretches of text drawn into pictures 32 tiles wide, whose row alone is
// right on 797. The three judged as one run of bytes found 846; the counts of the neighbours whose
// half agrees with the block's added to the block's 855, and with the block's own counts weighing
// twice 864 (1.5 times 862, three times 862), since at a picture's first or last stretch the
// neighbour is another picture's, or glyphs, of another phase. Two neighbours on each side found
// 860 and 33 of the demo's 40 (three 853 and 27): more stretches reach into the next picture, and
// the demo's pictures are 4 stretches long. Then three rules for where the neighbours are not
// taken, each for stretches that another picture pulled off: a block whose own row stands out
// (TilePhaseCounts::sure) keeps it, 866 (two pictures' last stretches, none lost); the neighbours'
// other half taken only when the counts together agree, 867 (a stretch right and sure alone; 865
// with this rule only); and where one neighbour has the block's own row and the other another row
// of the half, the other left out, 868 (two pictures' first stretches, and one lost whose own row
// ties with a row off; 866 with this rule only). Of text 12, 20 and 25 tiles wide 167 of 170 (165
// before, 160 alone; 166 while the other half needed both neighbours, where a picture's first
// stretch after other bytes has one), the demo's 40 stay right, the glyphs 10 of 207 (9). On 16
// more corpora made alike (seeds 101 to 1616): 13,821 of 13,949 stretches of pictures (13,781
// before), 2,655 of 2,730 of the other widths (2,649), every demo stretch, 152 of 3,316 glyphs'
// (142). Tried and dropped: a neighbour joining only when its own row is among the block's best two
// or three (837, 854) or within a margin of the block's own best (at most 864), or when its pixel
// counts' profile over the residues correlates with the block's (at most 865): a neighbour whose
// own row is wrong still adds what puts the block's right; where the neighbours' rows differ, the
// one whose row the block finds less apart alone (867, and 165 of the 170; on the 16 corpora 13,818
// and 2,654); the block's own weight lowered to 1 or 1.5 where its row stands out least (865 at
// best); the half from the counts of the three always (860). Judging the neighbours costs about
// 410 instructions a block with AVX2 (callgrind; 1,040 while every sum was worked out, in the
// baseline's instructions), a tenth of tile_phase_counts' 4,390; a sure block returns before any
// counts are added.
constexpr float own_weight = 2;

template <Reading reading> void add_counts(Evidence &to, const Evidence &from, float weight) {
  for (int kind = 0; kind < kinds_read(reading); ++kind)
    for (int residue = 0; residue < 16; ++residue) {
      to.expected[kind][residue] += weight * from.expected[kind][residue];
      to.differ[kind][residue] += weight * from.differ[kind][residue];
    }
}

} // namespace

namespace {

int beside_plainly(const TilePhaseCounts &block, const TilePhaseCounts *before,
                   const TilePhaseCounts *after) {
  const auto beside = [&](const TilePhaseCounts *side) {
    return side != nullptr && side->start == block.start ? side : nullptr;
  };
  const TilePhaseCounts *sides[] = {beside(before), beside(after)};
  // The other half where each neighbour there has it and the counts together side with them,
  // so that neighbours unsure of their half do not turn a block sure of its own.
  int half = block.phase % 2;
  const auto other_half = [&](const TilePhaseCounts *side) {
    return side == nullptr || side->phase % 2 != half;
  };
  if ((sides[0] != nullptr || sides[1] != nullptr) && other_half(sides[0]) &&
      other_half(sides[1])) {
    Evidence all{};
    add_counts<halves_only>(all, block, own_weight);
    for (const TilePhaseCounts *side : sides)
      if (side != nullptr)
        add_counts<halves_only>(all, *side, 1);
    if (half_of(apart_of<halves_only>(alikeness_of<halves_only>(all)), block.start) % 2 != half)
      half = 1 - half;
  }
  // A row that stands out is kept: what would turn it is a neighbour of another picture.
  if (half == block.phase % 2 && block.sure)
    return block.phase;
  // Where one neighbour has the block's own phase and the other another row of that half, the
  // other is taken for the next picture's and left out.
  const TilePhaseCounts *odd_one = nullptr;
  const auto has_half = [&](const TilePhaseCounts *side) {
    return side != nullptr && side->phase % 2 == half;
  };
  if (half == block.phase % 2 && has_half(sides[0]) && has_half(sides[1]) &&
      sides[0]->phase != sides[1]->phase) {
    odd_one = sides[0]->phase == block.phase   ? sides[1]
              : sides[1]->phase == block.phase ? sides[0]
                                               : nullptr;
  }
  Evidence together{};
  add_counts<rows_only>(together, block, own_weight);
  bool joined = false;
  for (const TilePhaseCounts *side : sides)
    if (has_half(side) && side != odd_one) {
      add_counts<rows_only>(together, *side, 1);
      joined = true;
    }
  if (!joined)
    return block.phase;
  return row_of(apart_of<rows_only>(alikeness_of<rows_only>(together)), half, block.start);
}

#if defined(__GNUC__) && defined(__x86_64__) && !defined(_WIN32)
// As judge_32: the same floats in AVX's instructions.
__attribute__((target("avx2"), flatten)) int beside_32(const TilePhaseCounts &block,
                                                       const TilePhaseCounts *before,
                                                       const TilePhaseCounts *after) {
  return beside_plainly(block, before, after);
}
#endif

using Beside = int (*)(const TilePhaseCounts &block, const TilePhaseCounts *before,
                       const TilePhaseCounts *after);

Beside beside_here() {
#if defined(__GNUC__) && defined(__x86_64__) && !defined(_WIN32)
  if (__builtin_cpu_supports("avx2"))
    return beside_32;
#endif
  return beside_plainly;
}

} // namespace

int tile_phase_beside(const TilePhaseCounts &block, const TilePhaseCounts *before,
                      const TilePhaseCounts *after) {
  static const Beside judged = beside_here();
  return judged(block, before, after);
}
