// The pass --regions and --map make over an image, on files that change under it: shrunk or
// grown between two of its reads, it goes on to wherever the end is then. Start with
// AFileThatShrinksOrGrowsWhileRead.
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "regions.h"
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

} // namespace
