// --regions and --map run for real: the lines and the map's pixels for a fixture with known
// runs, the map's rows on a larger image, and the faults: an empty and a 1-byte image, a
// sparse 3 GiB one, a closed pipe, a full disk, an image that cannot be read. Start with
// RegionsOfAFixtureWithKnownRuns.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "png_reader.h"
#include "support.h"
#include "x_session.h"

namespace {

using Bytes8 = std::vector<unsigned char>;
constexpr std::size_t block = 1024;

// Tile art: rings 5 pixels wide around a point, a picture 256 pixels wide cut into tiles tile
// row by tile row, shifted so that its tiles start at `phase`; `blocks` blocks of it.
Bytes8 rings(std::size_t blocks, int phase) {
  Bytes8 tiles;
  for (int ty = 0; tiles.size() < blocks * block + 16; ++ty)
    for (int tx = 0; tx < 32; ++tx)
      for (int y = 0; y < 8; ++y)
        for (int half = 0; half < 2; ++half) {
          int byte = 0;
          for (int m = 0; m < 4; ++m) {
            const double dx = tx * 8 + half * 4 + m - 100.5, dy = ty * 8 + y - 40.5;
            byte |= (static_cast<int>(std::hypot(dx, dy) / 5) % 4) << (2 * m);
          }
          tiles.push_back(static_cast<unsigned char>(byte));
        }
  const std::size_t skip = (16 - phase) % 16;
  return Bytes8(tiles.begin() + static_cast<long>(skip),
                tiles.begin() + static_cast<long>(skip + blocks * block));
}

Bytes8 text(std::size_t blocks) {
  const std::string line = "The quick brown fox jumps over the lazy dog, twice.\n";
  Bytes8 out;
  while (out.size() < blocks * block)
    out.insert(out.end(), line.begin(), line.end());
  out.resize(blocks * block);
  return out;
}

Bytes8 noise(std::size_t blocks) {
  std::mt19937 random(14);
  Bytes8 out(blocks * block);
  for (unsigned char &byte : out)
    byte = static_cast<unsigned char>(random());
  return out;
}

void append(Bytes8 &to, const Bytes8 &bytes) {
  to.insert(to.end(), bytes.begin(), bytes.end());
}

std::string contents(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

class Regions : public ::testing::Test {
protected:
  std::string write(const std::string &name, const Bytes8 &bytes) const {
    return scratch.write(name, Bytes(bytes.begin(), bytes.end()));
  }
  ScratchDirectory scratch;
};

// Two blocks of zeros, three of rings at phase 5, two of text, two of noise, then 100 bytes
// of 0xff: the last block, short.
Bytes8 fixture() {
  Bytes8 image(2 * block, 0);
  append(image, rings(3, 5));
  append(image, text(2));
  append(image, noise(2));
  append(image, Bytes8(100, 0xff));
  return image;
}

TEST_F(Regions, RegionsOfAFixtureWithKnownRuns) {
  Process run({TILEVIEW_PATH, "--regions", write("image.bin", fixture())}, "");
  ASSERT_EQ(run.wait_exit(), 0) << run.standard_error();
  EXPECT_EQ(run.standard_output(), "0x0\t0x800\tblank\t\n"
                                   "0x800\t0x1400\ttiles\t0x805\n"
                                   "0x1400\t0x1c00\ttext\t\n"
                                   "0x1c00\t0x2400\trandom\t\n"
                                   "0x2400\t0x2464\tblank\t\n");
  EXPECT_EQ(run.standard_error(), "");
}

// A stream read to its end as its bytes come: the fixture through a pipe, a few bytes at a
// time so that blocks and reads straddle the pieces, gives the lines the file gave.
TEST_F(Regions, AStreamInPiecesGivesTheFilesRuns) {
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0); // the viewer must not hold the writing end
  Process run({TILEVIEW_PATH, "--regions", "/dev/stdin"}, "", ".", fds[0]);
  const Bytes8 image = fixture();
  for (std::size_t at = 0; at < image.size(); at += 1000) {
    const std::size_t piece = std::min<std::size_t>(1000, image.size() - at);
    ASSERT_EQ(::write(fds[1], image.data() + at, piece), static_cast<ssize_t>(piece));
  }
  close(fds[1]);
  ASSERT_EQ(run.wait_exit(), 0) << run.standard_error();
  EXPECT_EQ(run.standard_output(), "0x0\t0x800\tblank\t\n"
                                   "0x800\t0x1400\ttiles\t0x805\n"
                                   "0x1400\t0x1c00\ttext\t\n"
                                   "0x1c00\t0x2400\trandom\t\n"
                                   "0x2400\t0x2464\tblank\t\n");
}

// The colours --map gives each class, and past the image's end.
constexpr unsigned blank = 0x1c2438, tiles = 0x3cd25a, text_colour = 0xe6be3c,
                   random_colour = 0xa050c8, nothing = 0x000000;

unsigned pixel(const DecodedPng &png, int x, int y) {
  const unsigned char *p = &png.rgb[(static_cast<std::size_t>(y) * png.width + x) * 3];
  return p[0] << 16 | p[1] << 8 | p[2];
}

// Empty when `png` is `wanted` row by row; otherwise the first pixel that differs.
std::string map_difference(const DecodedPng &png, int width, const std::vector<unsigned> &wanted) {
  if (!png.error.empty())
    return png.error;
  const int height = static_cast<int>(wanted.size()) / width;
  if (png.width != width || png.height != height)
    return "size " + std::to_string(png.width) + " x " + std::to_string(png.height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if (pixel(png, x, y) != wanted[static_cast<std::size_t>(y * width + x)]) {
        char text[80];
        std::snprintf(text, sizeof text, "x %d, y %d: wanted %06X, found %06X", x, y,
                      wanted[static_cast<std::size_t>(y * width + x)], pixel(png, x, y));
        return text;
      }
  return "";
}

TEST_F(Regions, MapOfTheFixtureOnePixelABlock) {
  const std::string image = write("image.bin", fixture());
  const std::vector<unsigned> wanted = {blank,         blank,       tiles,       tiles,
                                        tiles,         text_colour, text_colour, random_colour,
                                        random_colour, blank};
  Process run({TILEVIEW_PATH, "--map=-", image}, "");
  ASSERT_EQ(run.wait_exit(), 0) << run.standard_error();
  EXPECT_EQ(map_difference(decode_png(run.standard_output()), 10, wanted), "");
  // Both from one reading of the image: the lines on standard output, the map to its file.
  const std::string map = scratch.path() + "/map.png";
  Process both({TILEVIEW_PATH, "--regions", "--map=" + map, image}, "");
  ASSERT_EQ(both.wait_exit(), 0) << both.standard_error();
  EXPECT_EQ(both.standard_output().substr(0, 17), "0x0\t0x800\tblank\t\n");
  EXPECT_EQ(map_difference(decode_png(contents(map)), 10, wanted), "");
}

TEST_F(Regions, MapRowsOf256BlocksTheLastFilledWithNothing) {
  Bytes8 image(300 * block, 0);
  append(image, text(2)); // blocks 300 and 301: the second row's 45th and 46th
  const std::string path = write("image.bin", image);
  const std::string map = scratch.path() + "/map.png";
  Process run({TILEVIEW_PATH, "--map=" + map, path}, "");
  ASSERT_EQ(run.wait_exit(), 0) << run.standard_error();
  std::vector<unsigned> wanted(512, nothing);
  std::fill(wanted.begin(), wanted.begin() + 300, blank);
  wanted[300] = wanted[301] = text_colour;
  const DecodedPng png = decode_png(contents(map));
  EXPECT_EQ(map_difference(png, 256, wanted), "");
  EXPECT_EQ(png.palette_colours, 6);
}

struct EdgeCase {
  const char *name;
  Bytes8 bytes;
  std::string regions;
  int map_width;
  std::vector<unsigned> map;
};

TEST_F(Regions, EmptyAndOneByteImages) {
  const EdgeCase cases[] = {
      {"empty", {}, "", 1, {nothing}},
      {"one byte", {0x41}, "0x0\t0x1\tblank\t\n", 1, {blank}},
      {"one block and one byte",
       [] {
         Bytes8 b = text(1);
         b.push_back('\n');
         return b;
       }(),
       "0x0\t0x400\ttext\t\n0x400\t0x401\tblank\t\n",
       2,
       {text_colour, blank}},
  };
  for (const EdgeCase &c : cases) {
    const std::string path = write("edge.bin", c.bytes);
    Process regions({TILEVIEW_PATH, "--regions", path}, "");
    ASSERT_EQ(regions.wait_exit(), 0) << c.name << ": " << regions.standard_error();
    EXPECT_EQ(regions.standard_output(), c.regions) << c.name;
    Process map({TILEVIEW_PATH, "--map=-", path}, "");
    ASSERT_EQ(map.wait_exit(), 0) << c.name << ": " << map.standard_error();
    EXPECT_EQ(map_difference(decode_png(map.standard_output()), c.map_width, c.map), "") << c.name;
  }
}

// A sparse file of 3 GiB, holes but for rings at 2.5 GiB: positions past 0x7fffffff are
// classed like any, and a tile run there has no offset that --offset could take.
TEST_F(Regions, SparseThreeGiBWithArtPastTheLastReachableOffset) {
  const std::string path = scratch.path() + "/sparse.bin";
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  const Bytes8 art = rings(3, 9);
  ASSERT_EQ(pwrite(fd, art.data(), art.size(), 0xa0000000LL), static_cast<ssize_t>(art.size()));
  ASSERT_EQ(ftruncate(fd, 3LL << 30), 0);
  close(fd);
  Process run({TILEVIEW_PATH, "--regions", path}, "");
  ASSERT_EQ(run.wait_exit(std::chrono::seconds(60)), 0) << run.standard_error();
  EXPECT_EQ(run.standard_output(), "0x0\t0xa0000000\tblank\t\n"
                                   "0xa0000000\t0xa0000c00\ttiles\t\n"
                                   "0xa0000c00\t0xc0000000\tblank\t\n");
}

TEST_F(Regions, ClosedPipeAndFullDiskExitOneWithOneLine) {
  const std::string image = write("image.bin", Bytes8(4 << 20, 0x11));
  struct Case {
    const char *option;
    const char *into; // "pipe": a pipe nobody reads
    std::string message;
  };
  const Case cases[] = {
      {"--regions", "pipe", "tileview: cannot write standard output: Broken pipe\n"},
      {"--map=-", "pipe", "tileview: cannot write standard output: Broken pipe\n"},
      {"--regions", "/dev/full",
       "tileview: cannot write standard output: No space left on device\n"},
      {"--map=-", "/dev/full", "tileview: cannot write standard output: No space left on device\n"},
      {"--map=/dev/full", nullptr, "tileview: cannot write '/dev/full': No space left on device\n"},
  };
  for (const Case &c : cases) {
    int output = -1;
    if (c.into != nullptr && std::string(c.into) == "pipe") {
      int fds[2];
      ASSERT_EQ(pipe(fds), 0);
      close(fds[0]);
      output = fds[1];
    } else if (c.into != nullptr) {
      output = open(c.into, O_WRONLY);
    }
    Process run({TILEVIEW_PATH, c.option, image}, "", ".", -1, output);
    EXPECT_EQ(run.wait_exit(), 1) << c.option << " into " << (c.into ? c.into : "");
    EXPECT_EQ(run.standard_error(), c.message) << c.option << " into " << (c.into ? c.into : "");
  }
}

TEST_F(Regions, AMapNotWrittenLeavesTheFileThatWasThere) {
  const std::string map = scratch.path() + "/map.png";
  std::ofstream(map) << "a good map";
  Process run({TILEVIEW_PATH, "--map=" + map, scratch.path()}, ""); // a directory
  EXPECT_EQ(run.wait_exit(), 1);
  EXPECT_EQ(run.standard_error(),
            "tileview: cannot read '" + scratch.path() + "': Is a directory\n");
  EXPECT_EQ(contents(map), "a good map");
}

} // namespace
