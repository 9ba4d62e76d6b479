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

// The same judgement counted one byte at a time, for any count: what tile_phase takes for a
// block of other than 1024 bytes (the image's last), and what its fast ways are tested
// against.
int tile_phase_plainly(const std::uint8_t *bytes, std::size_t count, std::int64_t first);

// The ways this processor has of judging a whole block of 1024 bytes (`first` its image
// position), the last the one tile_phase takes: for the tests, which hold each to
// tile_phase_plainly, and the benchmarks.
struct TilePhaseWay {
  const char *name;
  int (*phase)(const std::uint8_t *bytes, std::int64_t first);
};
const std::vector<TilePhaseWay> &tile_phase_ways();
