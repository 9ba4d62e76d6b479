// The application icon as make_icon draws it from the demo image: every pixel of the PNG, at
// each size, against the model's ring (4 packed columns at the ring's offset), and the sizes
// it refuses. Start with IconSizes.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include "demo_layout.h"
#include "model.h"
#include "viewer.h"
#include "x_session.h"

namespace {

// After a failed read the size is 0 x 0 and there are no pixels, so the size has to be checked
// before a pixel is indexed.
struct Picture {
  int width = 0, height = 0;
  std::vector<std::uint32_t> pixels; // 0xRRGGBB, row by row
};

// The PNG at `path` as RGB pixels; an empty picture with libpng's words in `error` otherwise.
Picture read_png(const std::string &path, std::string &error) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  Picture picture;
  std::vector<png_byte> rgb;
  // The first call reads the header; the format set after it makes the second convert whatever the
  // file holds to 3 bytes a pixel.
  if (png_image_begin_read_from_file(&image, path.c_str()) != 0) {
    image.format = PNG_FORMAT_RGB;
    rgb.resize(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) != 0) {
      picture.width = static_cast<int>(image.width);
      picture.height = static_cast<int>(image.height);
      // Bytes 0x12, 0x34, 0x56 become 0x123456. The bound i + 2 keeps all three reads inside the
      // buffer.
      for (std::size_t i = 0; i + 2 < rgb.size(); i += 3)
        picture.pixels.push_back(rgb[i] << 16 | rgb[i + 1] << 8 | rgb[i + 2]);
      return picture;
    }
  }
  error = image.message;
  // Both failures come here; the call does nothing when libpng holds no state for the image.
  png_image_free(&image);
  return {};
}

Bytes demo_bytes() {
  std::ifstream file(DEMO_PATH, std::ios::binary);
  const std::vector<char> chars{std::istreambuf_iterator<char>(file), {}};
  return Bytes(chars.begin(), chars.end());
}

class Icon : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_NE(mkdtemp(directory_), nullptr); }
  void TearDown() override {
    // The icon goes first, since rmdir removes only an empty directory. When no icon was written,
    // this call just fails.
    std::remove(path().c_str());
    rmdir(directory_);
  }
  std::string path() const { return std::string(directory_) + "/tileview.png"; }

private:
  char directory_[32] = "/tmp/tileview-icon-XXXXXX";
};

TEST_F(Icon, IconSizes) {
  const Bytes demo = demo_bytes();
  const ViewState ring{.offset = demo_ring_offset,
                       .rows = demo_ring_tiles,
                       .cols = demo_ring_tiles,
                       .pitch = packed_pitch};
  for (int size : {32, 64, 256}) {
    Process run({MAKE_ICON_PATH, DEMO_PATH, std::to_string(size), path()}, "");
    // All sizes write to the same path, so the test stops here on failure rather than read the
    // icon of the size before.
    ASSERT_EQ(run.wait_exit(), 0) << size << ": " << run.standard_error();
    std::string error;
    const Picture icon = read_png(path(), error);
    // A picture that could not be read has width 0 and ends the test here, before its pixels are
    // indexed.
    ASSERT_EQ(icon.width, size) << error;
    ASSERT_EQ(icon.height, size);
    // The ring is 32 pixels wide, 4 tiles of 8 with no gap, so the three sizes are scales 1, 2 and
    // 8.
    const int scale = size / 32;
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x) {
        // The first cell starts at (1, 1), hence the 1 added. The division gives every scale x
        // scale block one source pixel: at size 64, x 0 and 1 both map to 1, and x 63 maps to 32.
        const int index = expected_cell_pixel(demo, ring, 1 + x / scale, 1 + y / scale);
        const std::uint32_t wanted = shown_colours()[static_cast<unsigned>(index)];
        const std::uint32_t found = icon.pixels[static_cast<std::size_t>(y * size + x)];
        ASSERT_EQ(found, wanted) << "size " << size << ", x " << x << ", y " << y << std::hex
                                 << ": wanted " << wanted << ", found " << found;
      }
  }
}

TEST_F(Icon, SizesThatAreNoMultipleOfTheRingAreRefused) {
  // 48 is one and a half rings; 0 and -32 do divide by 32 but are no sizes; "big" is no number.
  for (const char *size : {"0", "48", "-32", "big"}) {
    Process run({MAKE_ICON_PATH, DEMO_PATH, size, path()}, "");
    EXPECT_EQ(run.wait_exit(), 1) << size;
    EXPECT_EQ(run.standard_error(),
              "make_icon: usage: make_icon DEMO SIZE OUTPUT, SIZE a multiple of 32\n")
        << size;
    // The fixture's directory is new for each test, so a file found here could only come from a
    // refused run.
    EXPECT_NE(access(path().c_str(), F_OK), 0) << size;
  }
}

} // namespace
