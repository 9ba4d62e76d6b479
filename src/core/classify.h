// Classing an image block by block: what each block of bytes looks like in the tile format,
// and for tile art the byte phase that brings the grid into phase with it. No window code:
// the window's map, --regions, --map and the tests all read it. Start with classify_block.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tile_phase.h"

enum class BlockClass : std::uint8_t {
  blank,  // one byte value, repeated
  tiles,  // 2-bit tile art: decoded pixels mostly equal their neighbours inside each tile
  text,   // mostly printable ASCII with spaces and line ends
  random, // bytes spread evenly over all 256 values: compressed or encrypted data
  data,   // anything else: code, tables
};

// The word --regions prints for a class: "blank", "tiles", "text", "random", "data".
const char *class_word(BlockClass kind);

// The image is cut into blocks of this many bytes, the first at position 0.
constexpr std::int64_t block_bytes = 1024;

struct BlockVerdict {
  BlockClass kind = BlockClass::blank;
  int phase = 0; // tiles only: tiles start at the positions p with p % 16 == phase
};

// Classes the `count` bytes (1..block_bytes; fewer only for the image's last block) that
// start at image position `first`.
BlockVerdict classify_block(const std::uint8_t *bytes, std::size_t count, std::int64_t first);
// The class alone, without the phase that classify_block adds for tiles (tile_phase): what
// the whole-image passes ask of every block, the phase only of some. The same wherever the
// block starts.
BlockClass class_of_block(const std::uint8_t *bytes, std::size_t count);
// The verdict of the block that starts at image position `first`, one of the `count` bytes
// from image position `from` (from <= first, a whole number of blocks before it), which hold
// the blocks on either side of it where the image has them: a `tiles` block's phase judged
// with those neighbours that are tiles too (tile_phase_beside), which is right more often
// than the block's own. What a click on the map goes by.
BlockVerdict classify_beside(const std::uint8_t *bytes, std::size_t count, std::int64_t from,
                             std::int64_t first);
