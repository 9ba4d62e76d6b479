// Opening the image: refusals with their messages, and pages read afresh from a file that
// another program rewrites, grows or truncates while it is shown.
#include <fstream>

#include <gtest/gtest.h>
#include <unistd.h>

#include "image.h"
#include "support.h"
#include "tiles.h"

namespace {

class ImageOnDisk : public ::testing::Test {
protected:
  ImageOnDisk() {
    char name[] = "/tmp/tileview-image-XXXXXX";
    directory = mkdtemp(name);
    path = directory + "/image.bin";
  }
  ~ImageOnDisk() override {
    unlink(path.c_str());
    rmdir(directory.c_str());
  }
  // Writes the file anew through a stream of its own, as another program would.
  void rewrite(const Bytes &bytes) const {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (int byte : bytes)
      out.put(static_cast<char>(byte));
  }
  std::string directory, path;
};

TEST_F(ImageOnDisk, RefusalsSayWhy) {
  std::string error;
  EXPECT_EQ(open_image(path.c_str(), error), nullptr);
  EXPECT_EQ(error, "cannot open '" + path + "': No such file or directory");
  EXPECT_EQ(open_image(directory.c_str(), error), nullptr);
  EXPECT_EQ(error, "cannot open '" + directory + "': Is a directory");
}

TEST_F(ImageOnDisk, EachPageShowsTheFileAsItIsNow) {
  rewrite(Bytes(64, 0x00));
  std::string error;
  std::FILE *image = open_image(path.c_str(), error);
  ASSERT_NE(image, nullptr) << error;
  LogicalScreen screen;
  ViewState view;
  view.rows = 1;
  view.cols = 2;
  struct Step {
    const char *what;
    Bytes bytes;
  };
  const Step steps[] = {
      {"as opened", Bytes(64, 0x00)},
      {"rewritten", Bytes(64, 0xE4)},
      {"truncated inside the first tile", Bytes(5, 0x1B)},
      {"grown", noise(4000)},
  };
  for (const Step &step : steps) {
    rewrite(step.bytes);
    draw_page(screen.get(), image, view);
    EXPECT_EQ(first_difference(screen, 0, 0, 20, 10,
                               [&](int x, int y) {
                                 const int pixel = expected_cell_pixel(step.bytes, view, x, y);
                                 return pixel < 0 ? untouched : pixel;
                               }),
              "")
        << step.what;
  }
  std::fclose(image);
}

} // namespace
