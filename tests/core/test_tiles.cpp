// Decoding and page drawing on a memory bitmap: bit order, placement, pitch, the end of the
// image, negative and wrapped offsets.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <utility>

#include <allegro.h>
#include <gtest/gtest.h>

#include "support.h"
#include "tiles.h"

namespace {

struct DecodeCase {
  int byte;
  int want[4];
};

TEST(DecodeByte, LeftmostPixelIsInTheLowestBits) {
  const DecodeCase cases[] = {
      {0xE4, {0, 1, 2, 3}}, {0x1B, {3, 2, 1, 0}}, {0x00, {0, 0, 0, 0}}, {0xFF, {3, 3, 3, 3}},
      {0x93, {3, 0, 1, 2}}, {0x01, {1, 0, 0, 0}}, {0x80, {0, 0, 0, 2}}, {EOF, {3, 3, 3, 3}},
  };
  for (const DecodeCase &c : cases) {
    const BytePixels got = decode_byte(c.byte);
    for (int m = 0; m < 4; ++m)
      EXPECT_EQ(got.value[m], c.want[m]) << "byte " << c.byte << ", pixel " << m;
  }
}

class DrawPage : public ::testing::Test {
protected:
  // Clears the tile area and draws one page, as the viewer does after a repaint.
  void draw(const Bytes &bytes, const ViewState &view) {
    ImageFile image(bytes);
    qk_clear_all(screen.get());
    draw_page(screen.get(), image.get(), view);
  }

  std::string tile_area_difference(const Bytes &bytes, const ViewState &view) {
    return first_difference(screen, 0, 0, tile_area_width, tile_area_height, [&](int x, int y) {
      return expected_tile_area_pixel(bytes, view, x, y);
    });
  }

  // The screen outside the tile area must keep whatever it had.
  std::string outside_difference() {
    const auto untouched_colour = [](int, int) { return untouched; };
    const std::string right =
        first_difference(screen, tile_area_width, 0, 320 - tile_area_width, 200, untouched_colour);
    return right.empty() ? first_difference(screen, 0, tile_area_height, tile_area_width,
                                            200 - tile_area_height, untouched_colour)
                         : right;
  }

  LogicalScreen screen;
};

TEST_F(DrawPage, OneTileHandWritten) {
  // Row k: byte 0 is 0xE4 (0 1 2 3), byte 1 cycles through four patterns.
  const int second[4] = {0x1B, 0x00, 0xFF, 0x93};
  const int second_pixels[4][4] = {{3, 2, 1, 0}, {0, 0, 0, 0}, {3, 3, 3, 3}, {3, 0, 1, 2}};
  Bytes bytes;
  for (int k = 0; k < 8; ++k)
    bytes.insert(bytes.end(), {0xE4, second[k % 4]});
  ViewState view;
  view.rows = view.cols = 1;
  draw(bytes, view);
  const std::string diff =
      first_difference(screen, 0, 0, tile_area_width, tile_area_height, [&](int x, int y) {
        if (x < 1 || x > 8 || y < 1 || y > 8)
          return tile_area_colour;
        const int m = x - 1;
        return m < 4 ? m : second_pixels[(y - 1) % 4][m - 4];
      });
  EXPECT_EQ(diff, "");
  EXPECT_EQ(outside_difference(), "");
}

TEST_F(DrawPage, TilesFollowEachOtherRowByRow) {
  // Four solid tiles 0, 1, 2, 3 on a 2 x 2 grid.
  Bytes bytes;
  for (int fill : {0x00, 0x55, 0xAA, 0xFF})
    bytes.insert(bytes.end(), 16, fill);
  struct Case {
    int pitch;
    int x, y, want;
  };
  const Case cases[] = {
      {9, 1, 1, 0},    {9, 8, 8, 0},    {9, 9, 1, 200},  {9, 10, 1, 1},  {9, 17, 8, 1},
      {9, 18, 1, 200}, {9, 1, 9, 200},  {9, 1, 10, 2},   {9, 17, 17, 3}, {9, 18, 18, 200},
      {8, 0, 0, 200},  {8, 8, 8, 0},    {8, 9, 1, 1},    {8, 16, 8, 1},  {8, 1, 9, 2},
      {8, 16, 16, 3},  {8, 17, 1, 200}, {8, 1, 17, 200},
  };
  for (int pitch : {9, 8}) {
    ViewState view;
    view.rows = view.cols = 2;
    view.pitch = pitch;
    draw(bytes, view);
    EXPECT_EQ(tile_area_difference(bytes, view), "") << "pitch " << pitch;
    for (const Case &c : cases) {
      if (c.pitch == pitch) {
        EXPECT_EQ(screen.at(c.x, c.y), c.want) << "pitch " << pitch << " x " << c.x << " y " << c.y;
      }
    }
  }
}

TEST_F(DrawPage, LargestPageFitsTheTileArea) {
  const Bytes bytes = noise(21 * 35 * 16);
  for (int pitch : {9, 8}) {
    ViewState view;
    view.pitch = pitch;
    draw(bytes, view);
    EXPECT_EQ(tile_area_difference(bytes, view), "") << "pitch " << pitch;
    EXPECT_EQ(outside_difference(), "") << "pitch " << pitch;
  }
  EXPECT_EQ(screen.at(315, 100), tile_area_colour);
  EXPECT_EQ(screen.at(100, 189), tile_area_colour);
}

TEST_F(DrawPage, ClearPaintsExactlyTheTileArea) {
  qk_clear_all(screen.get());
  EXPECT_EQ(first_difference(screen, 0, 0, tile_area_width, tile_area_height,
                             [](int, int) { return tile_area_colour; }),
            "");
  EXPECT_EQ(outside_difference(), "");
}

// Offsets and grids against the position-based expectation, over a short image so that
// every case meets the end of the data somewhere or not at all.
TEST_F(DrawPage, OffsetsAndTheEndOfTheImage) {
  struct Case {
    const char *what;
    int size;
    std::int32_t offset;
    int rows, cols, pitch;
  };
  const Case cases[] = {
      {"empty image", 0, 0, 21, 35, 9},
      {"ends inside the third tile", 37, 0, 2, 3, 9},
      {"ends on an odd byte of a row", 21, 0, 1, 2, 8},
      {"offset at the end", 100, 100, 3, 3, 9},
      {"offset past the end", 100, 5000, 3, 3, 8},
      {"odd offset", 600, 1, 4, 5, 9},
      {"offset 7", 600, 7, 4, 5, 8},
      {"offset -1", 600, -1, 2, 2, 9},
      {"offset -20 crosses into the image", 600, -20, 3, 4, 9},
      {"wholly before the image", 600, -10000, 3, 4, 9},
      {"the most negative offset", 600, INT32_MIN, 2, 2, 9},
      {"the largest offset", 600, INT32_MAX, 2, 2, 9},
  };
  for (const Case &c : cases) {
    const Bytes bytes = noise(c.size);
    ViewState view;
    view.offset = c.offset;
    view.rows = c.rows;
    view.cols = c.cols;
    view.pitch = c.pitch;
    draw(bytes, view);
    EXPECT_EQ(tile_area_difference(bytes, view), "") << c.what;
  }
}

// A screen that is no memory bitmap (the VGA screen under DOS) is drawn pixel by pixel;
// flagging the test's bitmap as video memory sends draw_page down that road.
TEST_F(DrawPage, ScreenThatIsNoMemoryBitmap) {
  const Bytes bytes = noise(5000);
  ViewState view;
  view.offset = 3;
  view.rows = 4;
  view.cols = 6;
  view.pitch = 8;
  ImageFile image(bytes);
  qk_clear_all(screen.get());
  screen.get()->id |= BMP_ID_VIDEO;
  draw_page(screen.get(), image.get(), view);
  screen.get()->id &= ~BMP_ID_VIDEO;
  EXPECT_EQ(tile_area_difference(bytes, view), "");
}

TEST_F(DrawPage, NegativeOffsetShowsTheImageAtItsTruePlace) {
  // Byte 0 is 0xE4; at offset -1 it fills pixels 4..7 of the first row, after four 3s.
  Bytes bytes = {0xE4, 0x00};
  ViewState view;
  view.offset = -1;
  view.rows = view.cols = 1;
  draw(bytes, view);
  const int want[8] = {3, 3, 3, 3, 0, 1, 2, 3};
  for (int x = 0; x < 8; ++x)
    EXPECT_EQ(screen.at(1 + x, 1), want[x]) << "x " << 1 + x;
  EXPECT_EQ(screen.at(1, 2), 0); // byte 1, 0x00
  EXPECT_EQ(screen.at(5, 2), 3); // past the end
}

TEST_F(DrawPage, NegativeOffsetDoesNotDependOnThePreviousPage) {
  const Bytes bytes = noise(4000);
  ImageFile image(bytes);
  ViewState earlier;
  earlier.offset = 2000;
  draw_page(screen.get(), image.get(), earlier);
  ViewState view;
  view.offset = -40;
  view.rows = 3;
  view.cols = 3;
  qk_clear_all(screen.get());
  draw_page(screen.get(), image.get(), view);
  EXPECT_EQ(tile_area_difference(bytes, view), "");
}

// A stream whose reads fail once, at one position, the way a bad sector or a dropped network
// file fails; every other read gives the bytes.
class FailingOnce {
public:
  FailingOnce(Bytes bytes, long fail_at) : bytes_(std::move(bytes)), fail_at_(fail_at) {
    cookie_io_functions_t io{};
    io.read = [](void *self, char *out, std::size_t size) {
      return static_cast<FailingOnce *>(self)->read(out, size);
    };
    io.seek = [](void *self, off64_t *position, int whence) {
      return static_cast<FailingOnce *>(self)->seek(position, whence);
    };
    file_ = fopencookie(this, "rb", io);
    std::setvbuf(file_, nullptr, _IONBF, 0);
  }
  ~FailingOnce() { std::fclose(file_); }
  std::FILE *get() const { return file_; }

private:
  ssize_t read(char *out, std::size_t size) {
    if (position_ == fail_at_ && !failed_) {
      failed_ = true;
      errno = EIO;
      return -1;
    }
    long end = static_cast<long>(bytes_.size());
    if (!failed_ && position_ < fail_at_)
      end = std::min(end, fail_at_);
    const long n = std::max(0L, std::min(end - position_, static_cast<long>(size)));
    for (long i = 0; i < n; ++i)
      out[i] = static_cast<char>(bytes_[static_cast<std::size_t>(position_ + i)]);
    position_ += n;
    return n;
  }
  int seek(off64_t *position, int whence) {
    if (whence != SEEK_SET)
      return -1;
    position_ = static_cast<long>(*position);
    return 0;
  }
  Bytes bytes_;
  long fail_at_;
  long position_ = 0;
  bool failed_ = false;
  std::FILE *file_;
};

TEST_F(DrawPage, ReadErrorLosesOnlyThatPage) {
  const Bytes bytes = noise(20000);
  FailingOnce image(bytes, 5000);
  ViewState view;
  view.offset = 1000;
  qk_clear_all(screen.get());
  draw_page(screen.get(), image.get(), view);
  // Bytes 1000..4999 show; from the failed read on, the page shows no bytes.
  const Bytes before_failure(bytes.begin(), bytes.begin() + 5000);
  EXPECT_EQ(tile_area_difference(before_failure, view), "");
  draw_page(screen.get(), image.get(), view);
  EXPECT_EQ(tile_area_difference(bytes, view), "") << "the next page reads again";
}

} // namespace
