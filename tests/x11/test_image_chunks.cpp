// The whole-image passes' chunks on POSIX (x11/image_chunks_posix.cpp): a file's bytes as the
// mapping shows them, a chunk at a time past the first window, a file cut while a chunk is
// looked at, which the pass reads again as it is then, and a file that says it is empty.
// Start with EveryByteOnceInOrder.
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "image_chunks.h"
#include "support.h"

namespace {

constexpr std::size_t chunk = 256 << 10;

// Byte i of a file: never the same for a few KiB, so that a byte out of place shows.
Bytes numbered(std::size_t count) {
  Bytes bytes(count);
  for (std::size_t i = 0; i < count; ++i)
    bytes[i] = static_cast<unsigned char>(i * 7 + i / 251);
  return bytes;
}

struct Seen {
  std::vector<std::int64_t> firsts;
  Bytes bytes;
};

// 40 MiB and a half chunk: past the 16 MiB windows twice, a short last chunk.
TEST(ImageChunks, EveryByteOnceInOrder) {
  ScratchDirectory scratch;
  const Bytes file = numbered((40 << 20) + chunk / 2);
  const std::string path = scratch.write("image.bin", file);
  std::string error;
  const auto chunks = ImageChunks::open(path, chunk, error);
  ASSERT_NE(chunks, nullptr) << error;
  Seen seen;
  std::vector<std::int64_t> lengths;
  for (std::int64_t got = -2; got != 0;) {
    got = chunks->next(
        [&](std::int64_t first, const std::uint8_t *bytes, std::size_t count) {
          seen.firsts.push_back(first);
          seen.bytes.insert(seen.bytes.end(), bytes, bytes + count);
        },
        error);
    ASSERT_GE(got, 0) << error;
    lengths.push_back(got);
  }
  ASSERT_EQ(seen.firsts.size(), 161u);
  for (std::size_t i = 0; i < seen.firsts.size(); ++i)
    EXPECT_EQ(seen.firsts[i], static_cast<std::int64_t>(i * chunk)) << "chunk " << i;
  EXPECT_EQ(lengths[159], static_cast<std::int64_t>(chunk));
  EXPECT_EQ(lengths[160], static_cast<std::int64_t>(chunk / 2));
  EXPECT_EQ(lengths[161], 0);
  EXPECT_TRUE(seen.bytes == file);
}

// A look that cuts the file under itself and then touches every byte of its chunk: the bytes
// past the new end leave the mapping, and the chunk is looked at again from what the file
// holds then. A cut to a chunk's start ends the pass there.
TEST(ImageChunks, AFileCutWhileLookedAtIsReadAsItIsThen) {
  struct Cut {
    const char *name;
    std::int64_t at_chunk;            // the chunk whose look cuts the file
    long long to;                     // the file's new size
    std::vector<std::int64_t> wanted; // each next's length until 0
    std::vector<std::int64_t> looks;  // where each look began: the cut chunk's twice when
                                      // bytes were left in it
  };
  const Cut cuts[] = {
      {"inside the first chunk", 0, 100 << 10, {100 << 10, 0}, {0, 0}},
      {"inside the third chunk",
       2,
       (2 * chunk) + 4096 + 17,
       {chunk, chunk, 4096 + 17, 0},
       {0, chunk, 2 * chunk, 2 * chunk}},
      {"to the second chunk's start", 1, chunk, {chunk, 0}, {0, chunk}},
  };
  for (const Cut &cut : cuts) {
    ScratchDirectory scratch;
    const Bytes file = numbered(1 << 20);
    const std::string path = scratch.write("image.bin", file);
    std::string error;
    const auto chunks = ImageChunks::open(path, chunk, error);
    ASSERT_NE(chunks, nullptr) << error;
    std::vector<std::int64_t> lengths, looks;
    std::vector<std::uint8_t> last(chunk); // room made before: a look allocates nothing
    std::size_t last_count = 0;
    for (std::int64_t index = 0, got = -2; got != 0; ++index) {
      got = chunks->next(
          [&](std::int64_t first, const std::uint8_t *bytes, std::size_t count) {
            looks.push_back(first);
            if (looks.size() == static_cast<std::size_t>(cut.at_chunk) + 1) {
              EXPECT_EQ(truncate(path.c_str(), cut.to), 0);
            }
            std::memcpy(last.data(), bytes, count); // every byte touched
            last_count = count;
          },
          error);
      ASSERT_GE(got, 0) << cut.name << ": " << error;
      lengths.push_back(got);
      if (got > 0) {
        EXPECT_EQ(last_count, static_cast<std::size_t>(got)) << cut.name;
        EXPECT_TRUE(std::equal(last.begin(), last.begin() + got,
                               file.begin() + index * static_cast<std::int64_t>(chunk)))
            << cut.name << ", chunk " << index;
      }
    }
    EXPECT_EQ(lengths, cut.wanted) << cut.name;
    EXPECT_EQ(looks, cut.looks) << cut.name;
  }
}

// The system's own files say they hold no bytes and hold some: they are read, as a stream is.
TEST(ImageChunks, AFileThatSaysItIsEmptyIsRead) {
  std::ifstream file("/proc/self/cmdline", std::ios::binary);
  const std::vector<std::uint8_t> wanted{std::istreambuf_iterator<char>(file), {}};
  ASSERT_FALSE(wanted.empty());
  std::string error;
  const auto chunks = ImageChunks::open("/proc/self/cmdline", chunk, error);
  ASSERT_NE(chunks, nullptr) << error;
  std::vector<std::uint8_t> seen;
  for (std::int64_t got = -2; got != 0;) {
    got = chunks->next([&](std::int64_t, const std::uint8_t *bytes,
                           std::size_t count) { seen.insert(seen.end(), bytes, bytes + count); },
                       error);
    ASSERT_GE(got, 0) << error;
  }
  EXPECT_EQ(seen, wanted);
}

} // namespace
