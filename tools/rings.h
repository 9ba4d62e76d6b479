// Tile art that the tests and the benchmarks make alike: rings 5 pixels wide on a picture 256
// pixels (32 tiles) wide, cut into tiles a row of tiles at a time from its top, over and over
// every 64 rows of tiles. Start with ring_tiles.
#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

// The rings' first `count` bytes of tiles, their tiles starting at byte 0.
inline std::vector<unsigned char> ring_tiles(std::size_t count) {
  std::vector<unsigned char> tiles;
  tiles.reserve(count + 16 * 32);
  for (int ty = 0; tiles.size() < count; ++ty)
    for (int tx = 0; tx < 32; ++tx)
      for (int y = 0; y < 8; ++y)
        for (int half = 0; half < 2; ++half) {
          int byte = 0;
          for (int m = 0; m < 4; ++m) {
            const double dx = tx * 8 + half * 4 + m - 100.5, dy = (ty % 64) * 8 + y - 240.5;
            byte |= (static_cast<int>(std::hypot(dx, dy) / 5) % 4) << (2 * m);
          }
          tiles.push_back(static_cast<unsigned char>(byte));
        }
  tiles.resize(count);
  return tiles;
}
