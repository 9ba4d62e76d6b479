// Classing a block of the image: see classify.h. The statistics are worked out eight bytes at
// a time in 64-bit words, since the map classes whole images (about 1.7 us a block of 1024
// bytes, bench/classing.cpp); start with classify_block. The phase is tile_phase.cpp's.
#include "classify.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "byte_lanes.h"

namespace {

using namespace byte_lanes;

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
