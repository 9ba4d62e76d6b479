// The phase of tile art, inside: tile_phase over blocks of 1024 bytes of a picture cut into
// tiles, as classify_block calls it for each block it finds to be tile art. Start with
// BM_tile_phase; the figure is the time of one block, for tile_phase and for each way it has,
// and for tile_phase_beside over counts already made.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "tile_phase.h"

namespace {

// Rings 5 pixels wide and a band of letter-like strokes, a picture 256 pixels wide cut into
// tiles row of tiles by row of tiles: 256 KiB, so that the blocks come from memory as a file's
// would, not all from the first level of cache.
std::vector<std::uint8_t> picture_tiles() {
  std::vector<std::uint8_t> tiles;
  for (int ty = 0; ty < 512; ++ty)
    for (int tx = 0; tx < 32; ++tx)
      for (int y = 0; y < 8; ++y)
        for (int half = 0; half < 2; ++half) {
          int byte = 0;
          for (int m = 0; m < 4; ++m) {
            const int x = tx * 8 + half * 4 + m, row = ty * 8 + y;
            const double dx = x - 100.5, dy = row % 512 - 240.5;
            const int ring = static_cast<int>(std::hypot(dx, dy) / 5) % 4;
            const int stroke = (x * 7 + row * 3) % 11 < 2 ? 3 : 0;
            byte |= (ty % 4 == 3 ? stroke : ring) << (2 * m);
          }
          tiles.push_back(static_cast<std::uint8_t>(byte));
        }
  return tiles;
}

// Blocks at every byte phase in turn: block j starts j % 16 bytes into its kilobyte. `way` is
// one of tile_phase_ways(), or negative for tile_phase itself.
void BM_tile_phase(benchmark::State &state, int way) {
  const std::vector<std::uint8_t> tiles = picture_tiles();
  constexpr std::size_t block = 1024;
  const std::size_t blocks = tiles.size() / block - 1;
  std::size_t j = 0;
  int phases = 0;
  for (auto _ : state) {
    const std::size_t at = (j % blocks) * block + j % 16;
    const auto first = static_cast<std::int64_t>(at);
    phases +=
        way < 0 ? tile_phase(tiles.data() + at, block, first)
                : tile_phase_ways()[static_cast<std::size_t>(way)].phase(tiles.data() + at, first);
    ++j;
  }
  benchmark::DoNotOptimize(phases);
}
BENCHMARK_CAPTURE(BM_tile_phase, taken, -1)->Name("classify/tile_phase");

// What judging each block with its neighbours adds once each block's counts are at hand (as a
// pass over the image would keep the last two): tile_phase_beside of a block between the
// blocks before and after it, the picture's blocks all from 5 bytes on, so that they have one
// start residue and the neighbours join. The rings' blocks are mostly sure of their own row and
// keep it at once; `as_judged` false takes each as unsure, as a block of text whose lines end
// at a tile's row is, so that the counts are added up and judged.
void BM_tile_phase_beside(benchmark::State &state, bool as_judged) {
  const std::vector<std::uint8_t> tiles = picture_tiles();
  constexpr std::size_t block = 1024;
  const std::size_t blocks = tiles.size() / block - 1;
  std::vector<TilePhaseCounts> counts;
  for (std::size_t b = 0; b < blocks; ++b) {
    counts.push_back(tile_phase_counts(tiles.data() + b * block + 5, block,
                                       static_cast<std::int64_t>(b * block + 5)));
    counts.back().sure = counts.back().sure && as_judged;
  }
  std::size_t j = 0;
  int phases = 0;
  for (auto _ : state) {
    const std::size_t b = 1 + j % (blocks - 2);
    phases += tile_phase_beside(counts[b], &counts[b - 1], &counts[b + 1]);
    ++j;
  }
  benchmark::DoNotOptimize(phases);
}
BENCHMARK_CAPTURE(BM_tile_phase_beside, judged, true)->Name("classify/tile_phase_beside");
BENCHMARK_CAPTURE(BM_tile_phase_beside, unsure, false)->Name("classify/tile_phase_beside_unsure");

// Each way this processor has, by its place in tile_phase_ways(): 0 is 16 bytes at a time.
[[maybe_unused]] const bool ways_registered = [] {
  for (std::size_t way = 0; way < tile_phase_ways().size(); ++way) {
    std::string name = "classify/tile_phase_way/";
    name.append(std::to_string(way));
    benchmark::RegisterBenchmark(name.c_str(), BM_tile_phase, static_cast<int>(way));
  }
  return true;
}();

} // namespace
