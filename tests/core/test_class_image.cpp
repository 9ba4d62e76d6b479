// The pass --regions and --map make over an image, on files that change under it: shrunk or
// grown between two of its reads, it goes on to wherever the end is then; and the phases it
// gives the blocks of pictures, some judged one by one, some lent by a streak. Start with
// AFileThatShrinksOrGrowsWhileRead.
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "regions.h"
#include "rings.h"
#include "support.h"

namespace {

struct Change {
  const char *name;
  long long size_after_first_block; // the file's size from the first block's verdict on
  long long blocks_seen;
  long long end_seen; // one past the last byte classed
};

// A file of 1 MiB, four of the pass's reads; at the first block's verdict it is cut or grown.
TEST(ClassImage, AFileThatShrinksOrGrowsWhileRead) {
  const Change changes[] = {
      {"shrunk into the second read", 300 << 10, 300, 300 << 10},
      {"shrunk to the first read's end", 256 << 10, 256, 256 << 10},
      {"shrunk to nothing", 0, 256, 256 << 10}, // the first read has its bytes already
      {"grown by half a block", (1 << 20) + 512, 1025, (1 << 20) + 512},
  };
  for (const Change &change : changes) {
    ScratchDirectory scratch;
    const std::string path = scratch.write("image.bin", Bytes(1 << 20, 0x5a));
    long long blocks = 0, end = 0;
    std::string error;
    const bool read = class_image(
        path,
        [&](std::int64_t first, std::size_t count, BlockVerdict verdict) {
          if (blocks++ == 0) {
            EXPECT_EQ(truncate(path.c_str(), change.size_after_first_block), 0);
          }
          EXPECT_EQ(first, end) << change.name;
          // 0x5a up to the old end, zeros past it: blank either way
          EXPECT_EQ(verdict.kind, BlockClass::blank) << change.name;
          end = first + static_cast<std::int64_t>(count);
          return true;
        },
        error);
    EXPECT_TRUE(read) << change.name << ": " << error;
    EXPECT_EQ(blocks, change.blocks_seen) << change.name;
    EXPECT_EQ(end, change.end_seen) << change.name;
  }
}

TEST(ClassImage, ASinkThatStopsEndsThePass) {
  ScratchDirectory scratch;
  const std::string path = scratch.write("image.bin", Bytes(1 << 20, 0));
  long long blocks = 0;
  std::string error;
  EXPECT_TRUE(class_image(
      path, [&](std::int64_t, std::size_t, BlockVerdict) { return ++blocks < 3; }, error));
  EXPECT_EQ(blocks, 3);
}

// Tile art: rings 5 pixels wide, a picture 256 x 512 pixels (32 blocks) over and over, cut into
// tiles tile row by tile row from its top, shifted so that its tiles start at `phase`; `blocks`
// blocks of it.
Bytes rings(std::size_t blocks, int phase) {
  const std::vector<unsigned char> tiles = ring_tiles(blocks * 1024 + 16);
  const std::size_t skip = (16 - phase) % 16;
  return Bytes(tiles.begin() + static_cast<long>(skip),
               tiles.begin() + static_cast<long>(skip + blocks * 1024));
}

// Blocks of an image made for the phases: art at a phase, zeros, or, over the blocks from
// block `at` of the image made so far, the same blocks of the picture at another phase (the
// picture drawn from the image's first byte).
struct Piece {
  enum { art, zeros, stray } kind;
  std::size_t blocks;
  int phase;
  std::size_t at = 0;
};

struct PhaseCase {
  const char *name;
  std::vector<Piece> pieces;
  // The blocks that take the phase of the picture around them where their own differs.
  std::size_t lent_first = 0, lent_end = 0;
};

// Each block's own phase where the image is made of `pieces` (-1 for zeros), the phase of the
// picture under it, and the image.
Bytes made_image(const std::vector<Piece> &pieces, std::vector<int> &phases,
                 std::vector<int> &pictures) {
  Bytes image;
  for (const Piece &piece : pieces) {
    if (piece.kind == Piece::stray) {
      const Bytes other = rings(piece.at + piece.blocks, piece.phase);
      std::copy(other.begin() + static_cast<long>(piece.at * 1024), other.end(),
                image.begin() + static_cast<long>(piece.at * 1024));
      std::fill(phases.begin() + static_cast<long>(piece.at),
                phases.begin() + static_cast<long>(piece.at + piece.blocks), piece.phase);
      continue;
    }
    const Bytes bytes =
        piece.kind == Piece::art ? rings(piece.blocks, piece.phase) : Bytes(piece.blocks * 1024, 0);
    image.insert(image.end(), bytes.begin(), bytes.end());
    phases.insert(phases.end(), piece.blocks, piece.kind == Piece::art ? piece.phase : -1);
  }
  pictures = phases;
  for (const Piece &piece : pieces)
    if (piece.kind == Piece::stray)
      std::fill(pictures.begin() + static_cast<long>(piece.at),
                pictures.begin() + static_cast<long>(piece.at + piece.blocks),
                pictures[piece.at - 1]);
  return image;
}

// A picture's blocks after a streak of one phase take it when a block further on has it too
// (the pass judges every eighth); so every change of phase between two pictures is found at
// the very block, in a stride, at the edge of the pass's reads of 256 blocks or after other
// bytes, and so is a change and back that ends a stride; blocks of another phase between
// two of the picture's that agree take the picture's phase.
TEST(ClassImage, APictureLendsItsPhaseToItsBlocksAndEachChangeIsFound) {
  const PhaseCase cases[] = {
      {"a change inside a stride", {{Piece::art, 11, 0}, {Piece::art, 30, 3}}},
      {"a change at a stride's last block", {{Piece::art, 15, 6}, {Piece::art, 30, 9}}},
      {"a change at the first block of the second read",
       {{Piece::art, 256, 0}, {Piece::art, 40, 7}}},
      {"a change a few blocks before a read's end", {{Piece::art, 250, 4}, {Piece::art, 40, 13}}},
      {"pictures on either side of zeros",
       {{Piece::art, 20, 2},
        {Piece::zeros, 1, 0},
        {Piece::art, 20, 2},
        {Piece::zeros, 1, 0},
        {Piece::art, 20, 11}}},
      {"a lone block before the streak is trusted", {{Piece::art, 30, 0}, {Piece::stray, 1, 1, 5}}},
      {"three blocks at another phase that end a stride",
       {{Piece::art, 40, 0}, {Piece::stray, 3, 8, 21}}},
      {"three blocks at another phase inside a stride",
       {{Piece::art, 40, 0}, {Piece::stray, 3, 8, 16}},
       16,
       19},
      {"a lone block inside a trusted picture",
       {{Piece::art, 30, 0}, {Piece::stray, 1, 1, 12}},
       12,
       13},
  };
  for (const PhaseCase &test : cases) {
    std::vector<int> phases, pictures;
    const Bytes image = made_image(test.pieces, phases, pictures);
    ScratchDirectory scratch;
    const std::string path = scratch.write("image.bin", image);
    const std::vector<std::uint8_t> bytes(image.begin(), image.end());
    std::size_t block = 0;
    std::string error;
    ASSERT_TRUE(class_image(
        path,
        [&](std::int64_t first, std::size_t count, BlockVerdict verdict) {
          const bool lent = block >= test.lent_first && block < test.lent_end;
          const BlockVerdict own = classify_block(bytes.data() + first, count, first);
          // Judged beside its neighbours in the pass's read of 256 blocks, with the read
          // before's last: as a click judges it, but for a read's last block.
          const std::int64_t read_end = (first / (256 * 1024) + 1) * 256 * 1024;
          const std::int64_t from = std::max<std::int64_t>(0, first - 1024);
          const auto beside_count = static_cast<std::size_t>(
              std::min({read_end, first + 2048, static_cast<std::int64_t>(bytes.size())}) - from);
          const BlockVerdict beside =
              classify_beside(bytes.data() + from, beside_count, from, first);
          // the image as made: each block's own class and phase
          EXPECT_EQ(class_word(own.kind), std::string(phases[block] < 0 ? "blank" : "tiles"))
              << test.name << ", block " << block;
          EXPECT_EQ(verdict.kind, own.kind) << test.name << ", block " << block;
          if (own.kind == BlockClass::tiles) {
            EXPECT_EQ(own.phase, phases[block]) << test.name << ", block " << block << ", made";
            EXPECT_EQ(verdict.phase, lent ? pictures[block] : beside.phase)
                << test.name << ", block " << block
                << (lent ? ", lent" : ", beside its neighbours");
          }
          ++block;
          return true;
        },
        error))
        << test.name << ": " << error;
    EXPECT_EQ(block, phases.size()) << test.name;
  }
}

} // namespace
