// The byte phase of tile art, which classify_block gives a `tiles` block and a click on the
// map goes to: tile_phase.cpp holds how it is judged. Start with tile_phase.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The byte phase whose tiles keep their pixels most alike, whatever the block's class: tiles
// start at the positions p with p % 16 == the phase. `first` is the image position of
// bytes[0].
int tile_phase(const std::uint8_t *bytes, std::size_t count, std::int64_t first);

// What the phase of a block is judged from, and the phase it gives the block alone: per kind
// of pixel pair and residue (position - first) % 16 of the pair's first byte, the pairs
// expected to differ by chance and those that did; `start` is first % 16. The counts of
// neighbouring blocks of one picture add up, and judged together the row of their phase is
// right far more often than one block's own (see tile_phase_beside).
struct TilePhaseCounts {
  float expected[4][16], differ[4][16];
  int start = 0, phase = 0; // phase: as tile_phase gives it
  bool sure = false;        // the phase's row stands out from the other rows of its half
};
// The counts of the `count` bytes from image position `first`, and their phase.
TilePhaseCounts tile_phase_counts(const std::uint8_t *bytes, std::size_t count, std::int64_t first);
// The phase of a block judged with the blocks on either side of it that are tile art
// (nullptr where a side is not, or there is none), each of them from the same start residue
// (blocks a multiple of 16 bytes apart, as the image's blocks are): the half of a row (the
// phase's parity) the block's own, or the other where each neighbour there has it and the
// counts of the block and of those together agree; then the block's own phase where its row stands
// out (`sure`), else the row from the counts of the block and of each neighbour whose own phase has
// that half, but for one whose row differs where the other neighbour's is the block's own. A
// neighbour from another start residue is left out.
int tile_phase_beside(const TilePhaseCounts &block, const TilePhaseCounts *before,
                      const TilePhaseCounts *after);

// The same judgement counted one byte at a time, for any count: what tile_phase takes for a
// block of other than 1024 bytes (the image's last), and what its fast ways are tested
// against.
int tile_phase_plainly(const std::uint8_t *bytes, std::size_t count, std::int64_t first);
// The counts so counted, and judged without the processor's own instructions: what
// tile_phase_counts gives for a block of other than 1024 bytes, and what its whole blocks' counts
// are held to, float for float.
TilePhaseCounts tile_phase_counts_plainly(const std::uint8_t *bytes, std::size_t count,
                                          std::int64_t first);

// The ways this processor has of judging a whole block of 1024 bytes (`first` its image
// position), the last the one tile_phase takes: for the tests, which hold each to
// tile_phase_plainly, and the benchmarks.
struct TilePhaseWay {
  const char *name;
  int (*phase)(const std::uint8_t *bytes, std::int64_t first);
};
const std::vector<TilePhaseWay> &tile_phase_ways();
