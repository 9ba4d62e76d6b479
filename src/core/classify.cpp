// Classing a block of the image: see classify.h. The counts it judges by are
// class_statistics.cpp's, a vector at a time, since the map classes whole images; the
// cheapest tests come first, so that most blocks stop early. Start with classify_block. The
// phase is tile_phase.cpp's.
#include "classify.h"

#include <cmath>
#include <cstring>

#include "class_statistics.h"

namespace {

// How unlike its neighbours a pixel is at the smoothest phase, 0..1: 0.75 for uniformly
// random bytes (three pixel pairs in four differ), far less for drawn art. Byte i is at tile
// byte (i - phase) % 16: a row's first byte when that is even, in the last row when it is 14
// or 15. `first_residue` is the block's first position % 16; `p` the pairs `d` counts are of.
double least_differing(const Differences &d, const Differences &p, int first_residue) {
  // Sums first, so that each phase only takes away its seam: across pairs by the parity of
  // the byte's position, down pairs all but the last row's two bytes.
  std::int64_t across[2] = {}, across_pairs[2] = {}, down = 0, down_pairs = 0;
  for (int residue = 0; residue < 16; ++residue) {
    const int parity = (residue + first_residue) % 2;
    across[parity] += d.across[residue];
    across_pairs[parity] += p.across[residue];
    down += d.down[residue];
    down_pairs += p.down[residue];
  }
  // The least share kept as a fraction, compared by cross-multiplying (the counts are a few
  // thousand): one division in place of sixteen. One for the even phases and one for the odd,
  // so that the processor compares two at a time.
  struct Share {
    std::int64_t differ = 1, pairs = 1;
    bool below(const Share &other) const { return differ * other.pairs < other.differ * pairs; }
  };
  Share least[2];
  for (int phase = 0; phase < 16; ++phase) {
    Share share{d.inside + across[phase % 2] + down,
                p.inside + across_pairs[phase % 2] + down_pairs};
    for (int last_row = 14; last_row < 16; ++last_row) {
      const int residue = (phase - first_residue + last_row + 32) % 16;
      share.differ -= d.down[residue];
      share.pairs -= p.down[residue];
    }
    if (share.pairs > 0 && share.below(least[phase % 2]))
      least[phase % 2] = share;
  }
  const Share &smallest = least[1].below(least[0]) ? least[1] : least[0];
  return static_cast<double>(smallest.differ) / static_cast<double>(smallest.pairs);
}

bool all_one_value(const std::uint8_t *bytes, std::size_t count) {
  return count == 0 || (count == 1 || std::memcmp(bytes, bytes + 1, count - 1) == 0);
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
constexpr double random_least_differing = 0.64;
// Fewer bytes than this say too little about how often bytes repeat.
constexpr std::size_t random_min_bytes = 256;

// Text bytes and line breaks enough. The count stops once more bytes are no text than a text
// block may have, which is within the first 128 bytes for nearly all other blocks.
bool is_text(const std::uint8_t *bytes, std::size_t count) {
  const double least_text = text_share * static_cast<double>(count);
  const auto most_other =
      static_cast<std::int64_t>(count) - static_cast<std::int64_t>(std::ceil(least_text));
  const TextCount text = count_text(bytes, count, most_other);
  return text.seen == static_cast<std::int64_t>(count) &&
         static_cast<double>(text.text) >= least_text &&
         static_cast<double>(text.breaks) >= break_share * static_cast<double>(text.text);
}

// Bytes that repeat as seldom as random ones do; the count stops once they are too many.
bool repeats_as_random(const std::uint8_t *bytes, std::size_t count) {
  const auto most =
      static_cast<std::int64_t>(random_repeats * static_cast<double>(repeat_pairs(count)));
  return count_repeats(bytes, count, most) <= most;
}

} // namespace

const char *class_word(BlockClass kind) {
  static constexpr const char *words[] = {"blank", "tiles", "text", "random", "data"};
  return words[static_cast<int>(kind)];
}

BlockVerdict classify_block(const std::uint8_t *bytes, std::size_t count, std::int64_t first) {
  if (all_one_value(bytes, count))
    return {BlockClass::blank, 0};
  if (is_text(bytes, count))
    return {BlockClass::text, 0};
  const int first_residue = static_cast<int>(first % 16);
  const double differing =
      least_differing(count_differences(bytes, count), difference_pairs(count), first_residue);
  if (differing <= tiles_differ)
    return {BlockClass::tiles, tile_phase(bytes, count, first)};
  // Bytes spread evenly give pixels that differ from three neighbours in four (0.75); blocks
  // well below that need no count of repeats.
  if (count >= random_min_bytes && differing >= random_least_differing &&
      repeats_as_random(bytes, count))
    return {BlockClass::random, 0};
  return {BlockClass::data, 0};
}
