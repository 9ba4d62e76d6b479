// Opening the image: refusals with their messages, and pages read afresh from a file that
// another program rewrites, grows or truncates while it is shown.
#include <algorithm>
#include <climits>
#include <csignal>
#include <fstream>
#include <thread>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "image.h"
#include "support.h"
#include "tiles.h"

namespace {

// Gives each test a new directory and a path in it at which no file exists until the test makes
// one with rewrite().
class ImageOnDisk : public ::testing::Test {
protected:
  ImageOnDisk() {
    char name[] = "/tmp/tileview-image-XXXXXX";
    directory = mkdtemp(name);
    path = directory + "/image.bin";
  }
  ~ImageOnDisk() override {
    // The file goes before the directory, since rmdir removes only an empty one. For a test that
    // never wrote it, or already deleted it, the call just fails.
    unlink(path.c_str());
    rmdir(directory.c_str());
  }
  // Writes the file anew through a stream of its own, as another program would.
  void rewrite(const Bytes &bytes) const {
    // Truncating keeps the same file rather than putting a new one in its place, so a stream
    // opened on it earlier sees the new contents. The stream closes on return, so every byte is
    // written before the caller draws.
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
  // Linux lets a directory be opened for reading and fails only the reads, so a successful open
  // alone does not rule this case out.
  EXPECT_EQ(open_image(directory.c_str(), error), nullptr);
  EXPECT_EQ(error, "cannot open '" + directory + "': Is a directory");
}

// One stream stays open through all the steps while the file changes under it, so a page drawn
// from bytes kept from an earlier step would differ from the model.
TEST_F(ImageOnDisk, EachPageShowsTheFileAsItIsNow) {
  rewrite(Bytes(64, 0x00));
  std::string error;
  std::FILE *image = open_image(path.c_str(), error);
  ASSERT_NE(image, nullptr) << error;
  LogicalScreen screen;
  ViewState view;
  // Two tiles of 16 bytes take 32 bytes, so the 64-byte steps fill both, while the 5-byte step
  // ends halfway through the third pixel row of the first tile, at 2 bytes a row.
  view.rows = 1;
  view.cols = 2;
  struct Step {
    const char *what;
    Bytes bytes;
  };
  // The lowest two bits are the leftmost pixel: 0xE4 shows 0, 1, 2, 3 and 0x1B the reverse, so a
  // wrong bit order would be noticed too.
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
                                 // The screen is not cleared between steps, so pixels outside the
                                 // cells must still have the colour LogicalScreen gave them:
                                 // draw_page may write only inside the cells.
                                 return pixel < 0 ? untouched : pixel;
                               }),
              "")
        << step.what;
  }
  std::fclose(image);
}

TEST_F(ImageOnDisk, DeletedWhileShownKeepsShowingTheOpenFile) {
  const Bytes bytes = noise(3000);
  rewrite(bytes);
  std::string error;
  std::FILE *image = open_image(path.c_str(), error);
  ASSERT_NE(image, nullptr) << error;
  // This removes only the name; the data stays readable through the open stream until that is
  // closed.
  unlink(path.c_str());
  LogicalScreen screen;
  ViewState view;
  view.offset = 100;
  // Gives the area outside the cells the cleared colour that expected_tile_area_pixel wants there.
  qk_clear_all(screen.get());
  draw_page(screen.get(), image, view);
  EXPECT_EQ(
      first_difference(screen, 0, 0, tile_area_width, tile_area_height,
                       [&](int x, int y) { return expected_tile_area_pixel(bytes, view, x, y); }),
      "");
  std::fclose(image);
}

// The device never ends, so opening it must not try to read it whole as a FIFO is read. Each byte
// is 0 at whatever offset, so every pixel in a cell must be 0.
TEST(CharacterDevice, ReadsAsItGoes) {
  std::string error;
  std::FILE *image = open_image("/dev/zero", error);
  ASSERT_NE(image, nullptr) << error;
  LogicalScreen screen;
  ViewState view;
  view.offset = 123457;
  qk_clear_all(screen.get());
  draw_page(screen.get(), image, view);
  EXPECT_EQ(first_difference(screen, 0, 0, tile_area_width, tile_area_height,
                             [&](int x, int y) {
                               // The empty byte list serves only to ask whether (x, y) lies in a
                               // cell: the model answers 3 inside one and -1 outside.
                               return expected_cell_pixel(Bytes{}, view, x, y) < 0
                                          ? tile_area_colour
                                          : 0;
                             }),
            "");
  std::fclose(image);
}

// A FIFO fed by another thread, the way a shell feeds <(unzip -p game.zip game.rom).
class Fifo : public ImageOnDisk {
protected:
  Fifo() {
    // With the signal ignored, a reader that closes early makes the feeding thread's write fail
    // instead of ending the whole test program.
    std::signal(SIGPIPE, SIG_IGN);
    fifo = directory + "/stream";
    mkfifo(fifo.c_str(), 0600);
  }
  ~Fifo() override {
    // The thread uses this object's members and opens the FIFO by name, so it has to finish before
    // either goes. A test that feeds must also open the FIFO for reading, or the thread stays
    // blocked and this join never returns.
    if (writer.joinable())
      writer.join();
    unlink(fifo.c_str());
  }
  // Starts writing `count` bytes of `bytes`, repeated as need be, then closes the FIFO.
  void feed(Bytes bytes, long long count) {
    writer = std::thread([this, bytes = std::move(bytes), count] {
      // The same chunk is sent again and again, so the pattern runs on unbroken past 1 MiB only if
      // its length divides 1 MiB, as 4096 does. An empty pattern leaves zeros.
      std::vector<char> chunk(1 << 20);
      for (std::size_t i = 0; i < chunk.size() && !bytes.empty(); ++i)
        chunk[i] = static_cast<char>(bytes[i % bytes.size()]);
      // Waits until the other end is opened for reading, which open_image does on the test's own
      // thread; without a second thread neither would get further.
      const int fd = open(fifo.c_str(), O_WRONLY);
      for (long long left = count; left > 0;) {
        const auto n = static_cast<std::size_t>(std::min<long long>(left, chunk.size()));
        // Fails once the reader has closed its end, and the rest is then not sent.
        if (write(fd, chunk.data(), n) != static_cast<ssize_t>(n))
          break;
        left -= static_cast<long long>(n);
      }
      close(fd);
    });
  }
  std::string fifo;
  std::thread writer;
};

TEST_F(Fifo, ReadWholeThenShownLikeAFile) {
  const Bytes bytes = noise(30000);
  feed(bytes, 30000);
  std::string error;
  std::FILE *image = open_image(fifo.c_str(), error);
  ASSERT_NE(image, nullptr) << error;
  LogicalScreen screen;
  // Going back from 20000 to 0 is impossible on a pipe itself, so the bytes must have been kept.
  // At -7 the page starts with seven positions that have no byte; at 29990 only ten bytes are
  // left.
  for (std::int32_t offset : {20000, 0, -7, 29990, 5}) {
    ViewState view;
    view.offset = offset;
    qk_clear_all(screen.get());
    draw_page(screen.get(), image, view);
    EXPECT_EQ(
        first_difference(screen, 0, 0, tile_area_width, tile_area_height,
                         [&](int x, int y) { return expected_tile_area_pixel(bytes, view, x, y); }),
        "")
        << "offset " << offset;
  }
  std::fclose(image);
}

TEST_F(Fifo, EmptyStreamShowsNoBytes) {
  // The FIFO is opened and closed with nothing written, so the reader meets the end at once.
  feed({}, 0);
  std::string error;
  std::FILE *image = open_image(fifo.c_str(), error);
  ASSERT_NE(image, nullptr) << error;
  LogicalScreen screen;
  const ViewState view;
  draw_page(screen.get(), image, view);
  // The first pixel of the first cell and the last of the last: with 35 columns and 21 rows at
  // pitch 9, 1 + 34 * 9 + 7 is 314 and 1 + 20 * 9 + 7 is 188.
  EXPECT_EQ(screen.at(1, 1), 3);
  EXPECT_EQ(screen.at(314, 188), 3);
  std::fclose(image);
}

TEST_F(Fifo, MoreThanTwoGiBIsRefused) {
  // One byte over the limit is the shortest stream that must be refused.
  feed(noise(4096), max_stream_bytes + 1);
  std::string error;
  EXPECT_EQ(open_image(fifo.c_str(), error), nullptr);
  EXPECT_EQ(error, fifo + ": more than 2 GiB from a stream");
}

// A 3 GiB file with nothing stored but a few bytes around 2^31: offsets up to 2^31 - 1 all
// work, and positions past 2^31 - 1 show no byte, as the wrapped end in the status line says.
TEST_F(ImageOnDisk, SparseThreeGiBFile) {
  rewrite({});
  // Lengthens the empty file without writing to it; the gap reads as zeros.
  ASSERT_EQ(truncate(path.c_str(), 3LL << 30), 0);
  // The 80 marks straddle 2^31: the first 40 lie below it and can be shown, the last 40 lie at or
  // past it and must not appear.
  const long long marks_at = (1LL << 31) - 40;
  const Bytes marks = noise(80);
  {
    std::FILE *out = std::fopen(path.c_str(), "r+b");
    std::fseek(out, static_cast<long>(marks_at), SEEK_SET);
    for (int byte : marks)
      std::fputc(byte, out);
    std::fclose(out);
  }
  std::string error;
  std::FILE *image = open_image(path.c_str(), error);
  ASSERT_NE(image, nullptr) << error;
  // The byte wanted at a file position: a mark, a zero from the gap, or 0xFF, whose four pixels
  // are all 3, where no byte may show. The shared model would need the whole file as a list.
  const auto byte_at = [&](long long position) {
    if (position < 0 || position >= (1LL << 31))
      return 0xFF;
    const long long mark = position - marks_at;
    return mark >= 0 && mark < 80 ? marks[static_cast<std::size_t>(mark)] : 0;
  };
  LogicalScreen screen;
  // A full page is 21 * 35 * 16 = 11760 bytes, so from INT32_MAX - 11759 it would end exactly at
  // the limit. The six tiles here take 96 bytes: from INT32_MAX - 40 they show one zero, the 40
  // lower marks and 55 positions without a byte.
  for (std::int32_t offset : {0, 1000000007, INT32_MAX - 11759, INT32_MAX - 40, INT32_MAX}) {
    ViewState view;
    view.offset = offset;
    view.rows = 2;
    view.cols = 3;
    qk_clear_all(screen.get());
    draw_page(screen.get(), image, view);
    EXPECT_EQ(first_difference(screen, 0, 0, 30, 20,
                               [&](int x, int y) {
                                 const int j = (x - 1) / 9, i = (y - 1) / 9;
                                 const int px = (x - 1) % 9, py = (y - 1) % 9;
                                 if (x < 1 || y < 1 || i >= 2 || j >= 3 || px > 7 || py > 7)
                                   return tile_area_colour;
                                 // Worked out in 64 bits, because an offset near INT32_MAX plus
                                 // the place in the page would overflow an int.
                                 const long long position = static_cast<long long>(offset) +
                                                            (i * 3 + j) * 16 + py * 2 + px / 4;
                                 return (byte_at(position) >> (2 * (px % 4))) & 3;
                               }),
              "")
        << "offset " << offset;
  }
  std::fclose(image);
}

} // namespace
