// The class statistics on every vector path this machine has, against plain counts made pixel
// by pixel and byte by byte: blocks of many lengths and kinds, at unaligned addresses. Start
// with the test StatisticsOfEveryPath.
#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "class_statistics.h"

namespace {

using Bytes8 = std::vector<std::uint8_t>;

int pixel(std::uint8_t byte, int column) {
  return (byte >> (2 * column)) & 3;
}

// The differing pixel pairs, or with `all` every pair.
Differences plain_differences(const std::uint8_t *bytes, std::size_t count, bool all = false) {
  Differences out;
  for (std::size_t i = 0; i < count; ++i) {
    for (int column = 0; column < 3; ++column)
      out.inside += all || pixel(bytes[i], column) != pixel(bytes[i], column + 1);
    if (i + 1 < count)
      out.across[i % 16] += all || pixel(bytes[i], 3) != pixel(bytes[i + 1], 0);
    if (i + 2 < count)
      for (int column = 0; column < 4; ++column)
        out.down[i % 16] += all || pixel(bytes[i], column) != pixel(bytes[i + 2], column);
  }
  return out;
}

// The pixel pairs of each way the tiles can lie, counted pixel by pixel: the way whose last
// row starts at residue r puts byte i at tile byte (i - r + 14) % 16, a row's first byte when
// that is even (its pair across into the next byte then lies in the row) and in the last row
// when it is 14 or 15 (its pairs down then cross into the next tile). With `all`, every pair.
WayCounts plain_ways(const std::uint8_t *bytes, std::size_t count, bool all = false) {
  WayCounts ways{};
  for (std::size_t r = 0; r < 16; ++r) {
    int pairs = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t tile_byte = (i + 16 * 4 - r + 14) % 16;
      for (int column = 0; column < 3; ++column)
        pairs += all || pixel(bytes[i], column) != pixel(bytes[i], column + 1);
      if (i + 1 < count && tile_byte % 2 == 0)
        pairs += all || pixel(bytes[i], 3) != pixel(bytes[i + 1], 0);
      if (i + 2 < count && tile_byte < 14)
        for (int column = 0; column < 4; ++column)
          pairs += all || pixel(bytes[i], column) != pixel(bytes[i + 2], column);
    }
    ways[r] = static_cast<std::int16_t>(pairs);
  }
  return ways;
}

TextCount plain_text(const std::uint8_t *bytes, std::size_t count) {
  TextCount out;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t b = bytes[i];
    out.text += (b >= 0x20 && b < 0x7f) || b == '\n' || b == '\t' || b == '\r';
    out.breaks += b == ' ' || b == '\n';
  }
  out.seen = static_cast<std::int64_t>(count);
  return out;
}

// The repeats among the pairs whose first byte is one of the first `first_bytes`.
std::int64_t plain_repeats(const std::uint8_t *bytes, std::size_t first_bytes, std::size_t count) {
  std::int64_t repeats = 0;
  for (std::size_t i = 0; i < first_bytes; ++i)
    for (const std::size_t lag : repeat_lags)
      repeats += i + lag < count && bytes[i] == bytes[i + lag];
  return repeats;
}

// Kinds of bytes that make every statistic count something, and none.
Bytes8 bytes_of(const std::string &kind, std::size_t count, std::mt19937 &random) {
  Bytes8 bytes(count);
  for (std::size_t i = 0; i < count; ++i) {
    const auto noise = static_cast<std::uint8_t>(random());
    if (kind == "random")
      bytes[i] = noise;
    else if (kind == "text")
      bytes[i] = noise % 9 == 0 ? static_cast<std::uint8_t>("\n\t\r \x7f\x1f\x80"[noise % 7])
                                : static_cast<std::uint8_t>(0x20 + noise % 0x5f);
    else if (kind == "every value") // each byte value in turn, at every lane of a vector
      bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
    else if (kind == "few values")
      bytes[i] = static_cast<std::uint8_t>(0x55 * (noise % 4));
    else if (kind == "runs")
      bytes[i] = static_cast<std::uint8_t>(i / 5 % 3 == 0 ? 0xff : i / 7);
    else // "zeros"
      bytes[i] = 0;
  }
  return bytes;
}

void expect_same(const Differences &found, const Differences &wanted, const std::string &where) {
  EXPECT_EQ(found.inside, wanted.inside) << where;
  for (int residue = 0; residue < 16; ++residue) {
    const std::string at = where + ", residue " + std::to_string(residue);
    EXPECT_EQ(found.across[residue], wanted.across[residue]) << at;
    EXPECT_EQ(found.down[residue], wanted.down[residue]) << at;
  }
}

std::vector<VectorWidth> paths() {
  std::vector<VectorWidth> widths = {VectorWidth::baseline};
  if (wider_vectors_available())
    widths.push_back(VectorWidth::widest);
  return widths;
}

TEST(ClassStatistics, StatisticsOfEveryPath) {
  constexpr std::size_t lengths[] = {1,   2,   3,   15,  16,  17,   18,   19,  33,  34,  35,
                                     50,  97,  98,  100, 101, 107,  108,  109, 127, 128, 129,
                                     139, 140, 255, 256, 257, 362,  363,  364, 500, 619, 620,
                                     777, 875, 876, 998, 999, 1000, 1023, 1024};
  const char *kinds[] = {"random", "text", "every value", "few values", "runs", "zeros"};
  std::mt19937 random(7);
  for (const VectorWidth width : paths()) {
    use_vectors(width);
    const std::string path = width == VectorWidth::baseline ? "16-byte vectors" : "widest vectors";
    for (const char *kind : kinds)
      for (const std::size_t count : lengths) {
        const std::size_t skew = random() % 4; // the block at an address of any alignment
        Bytes8 store(skew, 0xa5);
        const Bytes8 block = bytes_of(kind, count, random);
        store.insert(store.end(), block.begin(), block.end());
        const std::uint8_t *bytes = store.data() + skew;
        const std::string where = path + ", " + kind + ", " + std::to_string(count) + " bytes";
        expect_same(count_differences(bytes, count), plain_differences(bytes, count), where);
        expect_same(difference_pairs(count), plain_differences(bytes, count, true),
                    where + ", pairs");
        EXPECT_EQ(count_way_differences(bytes, count), plain_ways(bytes, count)) << where;
        EXPECT_EQ(ways_of(difference_pairs(count)), plain_ways(bytes, count, true))
            << where << ", pairs";

        const TextCount all = count_text(bytes, count, static_cast<std::int64_t>(count));
        const TextCount wanted = plain_text(bytes, count);
        EXPECT_EQ(all.text, wanted.text) << where;
        EXPECT_EQ(all.breaks, wanted.breaks) << where;
        EXPECT_EQ(all.seen, wanted.seen) << where;
        // Stopped early: at a multiple of 128 bytes, once more than 3 bytes were no text.
        const TextCount early = count_text(bytes, count, 3);
        const TextCount before = plain_text(bytes, static_cast<std::size_t>(early.seen));
        EXPECT_EQ(early.text, before.text) << where;
        EXPECT_EQ(early.breaks, before.breaks) << where;
        if (early.seen < static_cast<std::int64_t>(count)) {
          EXPECT_EQ(early.seen % 128, 0) << where;
          EXPECT_GT(early.seen - early.text, 3) << where;
        }

        const std::int64_t repeats = plain_repeats(bytes, count, count);
        EXPECT_EQ(count_repeats(bytes, count, repeats), repeats) << where;
        // Stopped early: the repeats of the pairs from the first multiple of 256 bytes that
        // had more than 10, or all of them.
        std::int64_t stopped = repeats;
        for (std::size_t first = 256; first + farthest_repeat <= count; first += 256)
          if (plain_repeats(bytes, first, count) > 10) {
            stopped = plain_repeats(bytes, first, count);
            break;
          }
        EXPECT_EQ(count_repeats(bytes, count, 10), stopped) << where;
      }
  }
  use_vectors(VectorWidth::widest);
}

// One byte value throughout, or one byte else at each place where a vector path looks: the
// first vector, the last, the one before it, inside the rounds of four, and alone.
TEST(ClassStatistics, OneByteValueOfEveryPath) {
  constexpr std::size_t lengths[] = {0,  1,  2,   15,  16,  17,  31,  32,   33,   63,
                                     64, 65, 127, 128, 129, 160, 161, 1000, 1023, 1024};
  for (const VectorWidth width : paths()) {
    use_vectors(width);
    const std::string path = width == VectorWidth::baseline ? "16-byte vectors" : "widest vectors";
    for (const std::size_t count : lengths)
      for (const std::uint8_t value : {std::uint8_t{0}, std::uint8_t{0x5a}, std::uint8_t{0xff}}) {
        Bytes8 store(count + 3, 0xa5);
        std::uint8_t *bytes = store.data() + 3; // unaligned, and a different byte before
        std::fill(bytes, bytes + count, value);
        const std::string where =
            path + ", " + std::to_string(count) + " bytes of " + std::to_string(value);
        EXPECT_TRUE(one_byte_value(bytes, count)) << where;
        for (std::size_t place = 0; count > 1 && place < count; ++place) {
          bytes[place] = static_cast<std::uint8_t>(value ^ (1u << (place % 8)));
          EXPECT_FALSE(one_byte_value(bytes, count)) << where << ", byte " << place << " else";
          bytes[place] = value;
        }
      }
  }
  use_vectors(VectorWidth::widest);
}

TEST(ClassStatistics, PairsTheRepeatsAreOf) {
  EXPECT_EQ(repeat_pairs(0), 0);
  EXPECT_EQ(repeat_pairs(72), 0);
  EXPECT_EQ(repeat_pairs(82), 10 + 2);
  EXPECT_EQ(repeat_pairs(1024), 8 * 1024 - (72 + 80 + 84 + 88 + 90 + 96 + 104 + 105));
}

} // namespace
