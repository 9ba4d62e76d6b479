// The application icon as make_icon draws it from the demo image: every pixel of the PNG, at
// each size, against the model's ring (4 packed columns at the ring's offset), and the sizes
// it refuses. Start with EveryPixelIsTheModelsRingAtEachSize.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "demo_layout.h"
#include "model.h"
#include "png_reader.h"
#include "screen.h"
#include "x_session.h"

namespace {

// A file that cannot be opened gives an empty string, not an error; the empty braces are the
// end-of-stream iterator.
std::string file_bytes(const std::string &path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

Bytes demo_bytes() {
  const std::string bytes = file_bytes(DEMO_PATH);
  return Bytes(bytes.begin(), bytes.end());
}

class Icon : public ::testing::Test {
protected:
  // mkdtemp overwrites the XXXXXX in place, so directory_ has to be a writable array, and path()
  // is meaningful only after this call.
  void SetUp() override { ASSERT_NE(mkdtemp(directory_), nullptr); }
  // rmdir removes only an empty directory, so the PNG goes first; the refusal test leaves none,
  // and the failed remove is ignored.
  void TearDown() override {
    std::remove(path().c_str());
    rmdir(directory_);
  }
  std::string path() const { return std::string(directory_) + "/tileview.png"; }

private:
  char directory_[32] = "/tmp/tileview-icon-XXXXXX";
};

TEST_F(Icon, EveryPixelIsTheModelsRingAtEachSize) {
  const Bytes demo = demo_bytes();
  const ViewState ring{.offset = demo_ring_offset,
                       .rows = demo_ring_tiles,
                       .cols = demo_ring_tiles,
                       .pitch = packed_pitch};
  for (int size : {32, 64, 256}) {
    Process run({MAKE_ICON_PATH, DEMO_PATH, std::to_string(size), path()}, "");
    ASSERT_EQ(run.wait_exit(), 0) << size << ": " << run.standard_error();
    const DecodedPng icon = decode_png(file_bytes(path()));
    ASSERT_EQ(icon.error, "") << size;
    ASSERT_EQ(icon.width, size);
    ASSERT_EQ(icon.height, size);
    // Each ring pixel becomes a square of scale by scale icon pixels: 1, 2 or 8 on a side for the
    // three sizes.
    const int scale = size / 32;
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x) {
        // The model's coordinates start at 1 here: at size 256, x 0 to 7 give 1 and x 255 gives
        // 32.
        const int index = expected_cell_pixel(demo, ring, 1 + x / scale, 1 + y / scale);
        const std::uint32_t wanted = shown_colours()[static_cast<unsigned>(index)];
        // Three bytes per pixel, row by row: at size 64, x 2, y 1 starts at byte (64 + 2) * 3 =
        // 198.
        const unsigned char *pixel = &icon.rgb[(static_cast<std::size_t>(y) * size + x) * 3];
        const std::uint32_t found = pixel[0] << 16 | pixel[1] << 8 | pixel[2];
        // A fatal check stops at the first wrong pixel instead of reporting up to 65536 of them.
        ASSERT_EQ(found, wanted) << "size " << size << ", x " << x << ", y " << y << std::hex
                                 << ": wanted " << wanted << ", found " << found;
      }
  }
}

TEST_F(Icon, SizesThatAreNoMultipleOfTheRingAreRefused) {
  // 0 and -32 divide evenly by 32 and must still be refused.
  for (const char *size : {"0", "48", "-32", "big"}) {
    Process run({MAKE_ICON_PATH, DEMO_PATH, size, path()}, "");
    EXPECT_EQ(run.wait_exit(), 1) << size;
    EXPECT_EQ(run.standard_error(),
              "make_icon: usage: make_icon DEMO SIZE OUTPUT, SIZE a multiple of 32\n")
        << size;
    // A refused size must leave no output file behind.
    EXPECT_NE(access(path().c_str(), F_OK), 0) << size;
  }
}

} // namespace
