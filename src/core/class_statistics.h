// The counts classify_block judges a block by: whether it is one byte value, how often
// neighbouring pixels differ, the text bytes, and how often a byte comes again a few bytes on.
// Worked out a vector at a time (class_statistics.cpp); classify.cpp turns them into a class. Start
// with count_differences.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// Whether the `count` bytes are all one value (true for none).
bool one_byte_value(const std::uint8_t *bytes, std::size_t count);

// How unlike its neighbours each pixel is, counted per byte residue (position in the block %
// 16) so that the count for any of the 16 phases can be put together afterwards:
//  - inside a byte, pixels 0-1, 1-2, 2-3 are neighbours whatever the phase (`inside`);
//  - pixel 3 of byte i and pixel 0 of byte i + 1 are neighbours when i is a row's first
//    byte, which depends on the phase's parity (`across[i % 16]`);
//  - byte i and byte i + 2 hold the same four columns one row apart, neighbours unless
//    byte i is in the tile's last row (`down[i % 16]`, four pixel pairs each).
// Pairs reaching past the block are left out. Counts of a block (up to 4 a byte), small so
// that they are quick to clear and to hand back.
struct Differences {
  std::int32_t inside = 0;
  std::array<std::int32_t, 16> across{}, down{};
};
Differences count_differences(const std::uint8_t *bytes, std::size_t count);
// How many pixel pairs each count of Differences is of, in a block of `count` bytes.
Differences difference_pairs(std::size_t count);

// The pixel pairs of each of the 16 ways tile rows can lie over the bytes, by the residue r
// (0..15) that the way's last row starts at: all the pairs inside a byte and down, the across
// pairs of the residues of r's parity (its rows' first bytes), less the down pairs of
// residues r and r + 1 (mod 16), which cross a seam into the next tile. What the class judges
// a block by (classify.cpp); at most some 8,200 pairs a block.
using WayCounts = std::array<std::int16_t, 16>;
WayCounts ways_of(const Differences &counts);
// ways_of(count_differences(bytes, count)), without the per-residue counts handed over.
WayCounts count_way_differences(const std::uint8_t *bytes, std::size_t count);

// Text bytes (printable ASCII, tab, line feed, carriage return) and the spaces and line ends
// among them, of the first `seen` bytes: all `count` of them, or the first 128 when more than
// `most_other` of those were no text (looked at there and at the end). A block of at most
// block_bytes (64 vectors of 16).
struct TextCount {
  std::int64_t text = 0, breaks = 0, seen = 0;
};
TextCount count_text(const std::uint8_t *bytes, std::size_t count, std::int64_t most_other);

// Repeats: the pairs of equal bytes repeat_lags apart, both in the block; or, once more than
// `most` (looked at every 256 bytes), the count so far. For bytes spread evenly over 256
// values, a pair in 256. The bytes of a pair lie far enough apart that the near structure of
// compressed data (strings copied a few bytes on, the filtered rows of a picture) does not
// count, so that the share estimates how often any two bytes of the block are equal, as a
// chi-square of its byte values does; and the lags hold a multiple of every period from 1 to
// 16 bytes, so that a table or code that repeats itself every few bytes counts.
constexpr std::size_t repeat_lags[] = {72, 80, 84, 88, 90, 96, 104, 105};
constexpr std::size_t nearest_repeat = 72, farthest_repeat = 105;
std::int64_t count_repeats(const std::uint8_t *bytes, std::size_t count, std::int64_t most);
// The pairs count_repeats looks at in a block of `count` bytes.
std::int64_t repeat_pairs(std::size_t count);

// The vectors the counts are worked out in: the widest this machine has code for (AVX2 on
// x86-64 where the processor has it), or the 16 bytes every machine has. The same counts
// either way; the tests compare them. Set before any classing starts.
enum class VectorWidth { widest, baseline };
void use_vectors(VectorWidth width);
// True when the widest vectors are wider than the baseline's.
bool wider_vectors_available();
