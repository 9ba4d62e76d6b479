// Opening the image: refusals with their messages; pages read afresh from a file that another
// program rewrites, replaces, grows or truncates while it is shown; streams kept as they
// arrive, redrawn when they send into the page, and cut at 2 GiB.
#include <algorithm>
#include <chrono>
#include <climits>
#include <csignal>
#include <fstream>
#include <future>
#include <thread>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "image.h"
#include "support.h"
#include "tiles.h"

namespace {

constexpr std::chrono::seconds deadline{20};

class ImageOnDisk : public ::testing::Test {
public:
  ImageOnDisk() {
    char name[] = "/tmp/tileview-image-XXXXXX";
    directory = mkdtemp(name);
    path = directory + "/image.bin";
  }
  ~ImageOnDisk() override { std::system(("rm -rf '" + directory + "'").c_str()); }

  static void write_file(const std::string &file, const Bytes &bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    for (int byte : bytes)
      out.put(static_cast<char>(byte));
  }
  // Writes the file anew through a stream of its own, as another program would.
  void rewrite(const Bytes &bytes) const { write_file(path, bytes); }
  // Writes a new file and renames it over the path, as many linkers and editors do.
  void replace(const Bytes &bytes) const {
    write_file(path + ".new", bytes);
    ASSERT_EQ(rename((path + ".new").c_str(), path.c_str()), 0);
  }
  void remove_and_create(const Bytes &bytes) const {
    ASSERT_EQ(unlink(path.c_str()), 0);
    write_file(path, bytes);
  }

  std::unique_ptr<Image> open(const std::string &name) const {
    std::string error;
    std::unique_ptr<Image> image = Image::open(name, error);
    EXPECT_NE(image, nullptr) << error;
    return image;
  }

  std::string directory, path;
};

// Empty when the page of `view` drawn from `image` on a cleared tile area shows `bytes`.
std::string page_difference(Image &image, const Bytes &bytes, const ViewState &view) {
  LogicalScreen screen;
  qk_clear_all(screen.get());
  draw_page(screen.get(), image.page_file(), view);
  return first_difference(screen, 0, 0, tile_area_width, tile_area_height, [&](int x, int y) {
    return expected_tile_area_pixel(bytes, view, x, y);
  });
}

struct Refusal {
  std::string name; // in the scratch directory
  std::string said; // the message after "cannot open '"
};

// Control bytes in a name are shown escaped, so that the message stays one line and the
// terminal is sent no command; every other byte stays as it is.
TEST_F(ImageOnDisk, RefusalsSayWhy) {
  mkdir((directory + "/sub\ndirectory").c_str(), 0700);
  const Refusal refusals[] = {
      {"image.bin", "image.bin': No such file or directory"},
      {"sub\ndirectory", "sub\\ndirectory': Is a directory"},
      {"two\nlines.bin", "two\\nlines.bin': No such file or directory"},
      {"\033]0;retitled\a.bin", "\\033]0;retitled\\a.bin': No such file or directory"},
      {"\033[2Jcleared", "\\033[2Jcleared': No such file or directory"},
      {"tab\tcr\rdel\x7f", "tab\\tcr\\rdel\\177': No such file or directory"},
      {"caf\xc3\xa9 back\\slash 'q'", "caf\xc3\xa9 back\\\\slash 'q'': No such file or directory"},
  };
  for (const Refusal &refusal : refusals) {
    std::string error;
    EXPECT_EQ(Image::open(directory + "/" + refusal.name, error), nullptr) << refusal.said;
    EXPECT_EQ(error, "cannot open '" + directory + "/" + refusal.said);
  }
}

struct Change {
  const char *what;
  void (ImageOnDisk::*make)(const Bytes &) const;
  Bytes bytes;
};

TEST_F(ImageOnDisk, EachPageShowsTheFileThePathNamesNow) {
  rewrite(Bytes(64, 0x00));
  const std::unique_ptr<Image> image = open(path);
  ASSERT_NE(image, nullptr);
  ViewState view;
  view.rows = 1;
  view.cols = 2;
  const Change changes[] = {
      {"as opened", &ImageOnDisk::rewrite, Bytes(64, 0x00)},
      {"rewritten", &ImageOnDisk::rewrite, Bytes(64, 0xE4)},
      {"truncated inside the first tile", &ImageOnDisk::rewrite, Bytes(5, 0x1B)},
      {"grown", &ImageOnDisk::rewrite, noise(4000)},
      {"replaced by a file renamed over it", &ImageOnDisk::replace, Bytes(40, 0x6C)},
      {"rewritten after the replacement", &ImageOnDisk::rewrite, Bytes(64, 0x93)},
      {"removed and created anew", &ImageOnDisk::remove_and_create, noise(30)},
      {"replaced again", &ImageOnDisk::replace, Bytes(64, 0xFF)},
  };
  for (const Change &change : changes) {
    (this->*change.make)(change.bytes);
    EXPECT_EQ(page_difference(*image, change.bytes, view), "") << change.what;
  }
}

struct Loss {
  const char *what;
  std::function<void(const std::string &path)> make;
};

// What the path names when it names no regular file is no image: the file open stays shown,
// and its own changes with it, until a regular file comes back to the path.
TEST_F(ImageOnDisk, KeepsTheOpenFileWhileThePathNamesNoRegularFile) {
  const Loss losses[] = {
      {"removed", [](const std::string &) {}},
      {"a directory", [](const std::string &p) { mkdir(p.c_str(), 0700); }},
      {"a FIFO", [](const std::string &p) { mkfifo(p.c_str(), 0600); }},
      {"a link to nothing", [](const std::string &p) { symlink("nowhere", p.c_str()); }},
      {"a link to a device", [](const std::string &p) { symlink("/dev/zero", p.c_str()); }},
  };
  for (const Loss &loss : losses) {
    const Bytes bytes = noise(3000);
    rewrite(bytes);
    const std::unique_ptr<Image> image = open(path);
    ASSERT_NE(image, nullptr);
    ViewState view;
    view.offset = 100;
    std::FILE *out = std::fopen(path.c_str(), "r+b"); // the open file, after the path has gone
    ASSERT_EQ(unlink(path.c_str()), 0);
    loss.make(path);
    EXPECT_EQ(page_difference(*image, bytes, view), "") << loss.what;
    Bytes changed = bytes;
    changed[200] = 0x1B;
    std::fseek(out, 200, SEEK_SET);
    std::fputc(0x1B, out);
    std::fclose(out);
    EXPECT_EQ(page_difference(*image, changed, view), "") << loss.what << ", then written";
    std::system(("rm -rf '" + path + "'").c_str());
    rewrite(Bytes(500, 0xE4));
    EXPECT_EQ(page_difference(*image, Bytes(500, 0xE4), view), "") << loss.what << ", then back";
  }
}

TEST(CharacterDevice, ReadsAsItGoes) {
  std::string error;
  const std::unique_ptr<Image> image = Image::open("/dev/zero", error);
  ASSERT_NE(image, nullptr) << error;
  EXPECT_TRUE(image->handles().empty());
  LogicalScreen screen;
  ViewState view;
  view.offset = 123457;
  qk_clear_all(screen.get());
  draw_page(screen.get(), image->page_file(), view);
  EXPECT_EQ(first_difference(screen, 0, 0, tile_area_width, tile_area_height,
                             [&](int x, int y) {
                               return expected_cell_pixel(Bytes{}, view, x, y) < 0
                                          ? tile_area_colour
                                          : 0;
                             }),
            "");
}

// True when one of the image's handles is ready before the deadline, as the loop's wait sees it.
bool ready(const Image &image, std::chrono::milliseconds within = deadline) {
  std::vector<pollfd> fds;
  for (WaitHandle fd : image.handles())
    fds.push_back({fd, POLLIN, 0});
  return !fds.empty() && poll(fds.data(), fds.size(), static_cast<int>(within.count())) > 0;
}

void write_bytes(int fd, const Bytes &bytes) {
  const std::string written(bytes.begin(), bytes.end());
  ASSERT_EQ(write(fd, written.data(), written.size()), static_cast<ssize_t>(written.size()));
}

// What the standard error of this process says while the object lives.
class CapturedError {
public:
  CapturedError() : kept_(dup(2)), file_(std::tmpfile()) {
    std::fflush(stderr);
    dup2(fileno(file_), 2);
  }
  ~CapturedError() {
    restore();
    std::fclose(file_);
  }
  std::string said() {
    restore();
    std::string text;
    std::rewind(file_);
    for (int c; (c = std::fgetc(file_)) != EOF;)
      text += static_cast<char>(c);
    return text;
  }

private:
  void restore() {
    std::fflush(stderr);
    if (kept_ >= 0)
      dup2(kept_, 2);
    close(kept_);
    kept_ = -1;
  }
  int kept_;
  std::FILE *file_;
};

// A FIFO in the scratch directory, fed by the test or by a thread of its own.
class Fifo : public ImageOnDisk {
public:
  Fifo() {
    std::signal(SIGPIPE, SIG_IGN);
    fifo = directory + "/stream";
    mkfifo(fifo.c_str(), 0600);
  }
  ~Fifo() override {
    if (writer.joinable())
      writer.join();
  }
  // Starts writing `bytes` `times` over, `piece` bytes at a time, then closes the FIFO.
  void feed(Bytes bytes, long long times, std::size_t piece = 1 << 20) {
    writer = std::thread([this, bytes = std::move(bytes), times, piece] {
      std::string repeated; // bytes from any place in `bytes` on, `piece` of them at least
      while (!bytes.empty() && repeated.size() < piece + bytes.size())
        repeated.append(bytes.begin(), bytes.end());
      const int fd = ::open(fifo.c_str(), O_WRONLY);
      fcntl(fd, F_SETPIPE_SZ, 1 << 20);
      const long long count = times * static_cast<long long>(bytes.size());
      for (long long done = 0; done < count;) {
        const auto n = static_cast<std::size_t>(std::min<long long>(count - done, piece));
        const char *from = repeated.data() + done % static_cast<long long>(bytes.size());
        if (write(fd, from, n) != static_cast<ssize_t>(n))
          break;
        done += static_cast<long long>(n);
      }
      close(fd);
    });
  }
  std::string fifo;
  std::thread writer;
};

struct Stream {
  const char *what;
  // Makes the stream, opens it as an image and gives the descriptor the test writes to.
  std::function<int(Fifo &, std::unique_ptr<Image> &)> open;
};

// Bytes arrive in pieces; each page shows what has arrived, and only bytes that land in the
// page on screen ask for a redraw. The end of the stream leaves nothing to wait for.
TEST_F(Fifo, StreamsAreShownAsTheyArrive) {
  const Stream streams[] = {
      {"FIFO",
       [](Fifo &test, std::unique_ptr<Image> &image) {
         image = test.open(test.fifo);
         return ::open(test.fifo.c_str(), O_WRONLY | O_CLOEXEC);
       }},
      {"pipe",
       [](Fifo &test, std::unique_ptr<Image> &image) {
         int fds[2];
         if (pipe2(fds, O_CLOEXEC) != 0)
           return -1;
         image = test.open("/dev/fd/" + std::to_string(fds[0]));
         close(fds[0]);
         return fds[1];
       }},
  };
  const Bytes bytes = noise(150);
  struct Piece {
    std::size_t from, to;
    bool redraws; // the page of rows 1, cols 2 is bytes 0..31
  };
  const Piece pieces[] = {{0, 10, true}, {10, 40, true}, {40, 150, false}};
  ViewState page;
  page.rows = 1;
  page.cols = 2;
  for (const Stream &stream : streams) {
    std::unique_ptr<Image> image;
    const int to = stream.open(*this, image);
    ASSERT_NE(image, nullptr) << stream.what;
    ASSERT_GE(to, 0) << stream.what;
    EXPECT_EQ(page_difference(*image, {}, page), "") << stream.what << ": before any byte";
    for (const Piece &piece : pieces) {
      write_bytes(to, Bytes(bytes.begin() + piece.from, bytes.begin() + piece.to));
      ASSERT_TRUE(ready(*image)) << stream.what << ": bytes to " << piece.to;
      EXPECT_EQ(image->wants_redraw(page), piece.redraws) << stream.what << " to " << piece.to;
      const Bytes arrived(bytes.begin(), bytes.begin() + piece.to);
      EXPECT_EQ(page_difference(*image, arrived, page), "") << stream.what << " to " << piece.to;
    }
    ViewState later = page;
    later.offset = 120;
    EXPECT_EQ(page_difference(*image, bytes, later), "") << stream.what;
    close(to);
    ASSERT_TRUE(ready(*image)) << stream.what << ": the end";
    EXPECT_FALSE(image->wants_redraw(page)) << stream.what;
    EXPECT_TRUE(image->handles().empty()) << stream.what << ": nothing more to wait for";
    EXPECT_EQ(page_difference(*image, bytes, later), "") << stream.what << ", ended";
  }
}

// The FIFO opens although no writer has come; until one comes there is nothing to do, and
// the wait for it takes no turns. A writer that comes and goes without a byte ends it.
TEST_F(Fifo, WithNoWriterOpensAtOnce) {
  auto opening = std::async(std::launch::async, [this] { return open(fifo); });
  if (opening.wait_for(deadline) != std::future_status::ready) {
    close(::open(fifo.c_str(), O_WRONLY)); // lets the blocked open return
    FAIL() << "opening a FIFO with no writer blocked";
  }
  const std::unique_ptr<Image> image = opening.get();
  ASSERT_NE(image, nullptr);
  const ViewState view;
  ASSERT_EQ(image->handles().size(), 1u);
  EXPECT_FALSE(ready(*image, std::chrono::milliseconds(0)));
  EXPECT_FALSE(image->wants_redraw(view));
  EXPECT_FALSE(ready(*image, std::chrono::milliseconds(0))) << "the wait would turn without end";
  ASSERT_EQ(image->handles().size(), 1u) << "no writer yet is no end";
  EXPECT_EQ(page_difference(*image, {}, view), "");
  close(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK));
  ASSERT_TRUE(ready(*image));
  EXPECT_FALSE(image->wants_redraw(view));
  EXPECT_TRUE(image->handles().empty());
}

TEST_F(Fifo, SettledPagesHoldEveryByteTheyNeed) {
  const Bytes bytes = noise(30000);
  feed(bytes, 1, 1000);
  const std::unique_ptr<Image> image = open(fifo);
  ASSERT_NE(image, nullptr);
  for (std::int32_t offset : {0, 20000, -7, 29990, 5}) {
    ViewState view;
    view.offset = offset;
    image->settle(view);
    EXPECT_EQ(page_difference(*image, bytes, view), "") << "offset " << offset;
  }
  EXPECT_TRUE(image->handles().empty()) << "a page past the end waits for the end";
}

TEST_F(Fifo, EmptyStreamShowsNoBytes) {
  feed({}, 1);
  const std::unique_ptr<Image> image = open(fifo);
  ASSERT_NE(image, nullptr);
  const ViewState view;
  image->settle(view);
  EXPECT_TRUE(image->handles().empty());
  EXPECT_EQ(page_difference(*image, {}, view), "");
}

// 2 GiB are kept and shown, the rest is not read, and the user is told once: the number the
// README promises, 2^31 bytes, not the program's own constant.
TEST_F(Fifo, TwoGiBAreKeptAndTheRestIsLeft) {
  constexpr long long two_gib = 2147483648;
  const Bytes pattern = noise(4096);
  feed(pattern, two_gib / 4096 + 2);
  CapturedError error;
  const std::unique_ptr<Image> image = open(fifo);
  ASSERT_NE(image, nullptr);
  ViewState view;
  view.offset = INT32_MAX - 40;
  view.rows = 1;
  view.cols = 3;
  image->settle(view);
  EXPECT_TRUE(image->handles().empty());
  EXPECT_FALSE(image->wants_redraw(view));
  image->settle(view);
  LogicalScreen screen;
  qk_clear_all(screen.get());
  draw_page(screen.get(), image->page_file(), view);
  EXPECT_EQ(first_difference(screen, 0, 0, 30, 10,
                             [&](int x, int y) {
                               const int px = (x - 1) % 9, py = (y - 1) % 9, j = (x - 1) / 9;
                               if (x < 1 || y < 1 || j >= 3 || px > 7 || py > 7)
                                 return tile_area_colour;
                               const long long at = INT32_MAX - 40LL + j * 16 + py * 2 + px / 4;
                               const int byte = at < two_gib ? pattern[at % 4096] : 0xFF;
                               return (byte >> (2 * (px % 4))) & 3;
                             }),
            "");
  EXPECT_EQ(error.said(), "tileview: " + fifo + ": showing the first 2 GiB of the stream\n");
}

// A 3 GiB file with nothing stored but a few bytes around 2^31: offsets up to 2^31 - 1 all
// work, and positions past 2^31 - 1 show no byte, as the wrapped end in the status line says.
TEST_F(ImageOnDisk, SparseThreeGiBFile) {
  rewrite({});
  ASSERT_EQ(truncate(path.c_str(), 3LL << 30), 0);
  const long long marks_at = (1LL << 31) - 40;
  const Bytes marks = noise(80);
  {
    std::FILE *out = std::fopen(path.c_str(), "r+b");
    std::fseek(out, static_cast<long>(marks_at), SEEK_SET);
    for (int byte : marks)
      std::fputc(byte, out);
    std::fclose(out);
  }
  const std::unique_ptr<Image> image = open(path);
  ASSERT_NE(image, nullptr);
  const auto byte_at = [&](long long position) {
    if (position < 0 || position >= (1LL << 31))
      return 0xFF;
    const long long mark = position - marks_at;
    return mark >= 0 && mark < 80 ? marks[static_cast<std::size_t>(mark)] : 0;
  };
  LogicalScreen screen;
  for (std::int32_t offset : {0, 1000000007, INT32_MAX - 11759, INT32_MAX - 40, INT32_MAX}) {
    ViewState view;
    view.offset = offset;
    view.rows = 2;
    view.cols = 3;
    qk_clear_all(screen.get());
    draw_page(screen.get(), image->page_file(), view);
    EXPECT_EQ(first_difference(screen, 0, 0, 30, 20,
                               [&](int x, int y) {
                                 const int j = (x - 1) / 9, i = (y - 1) / 9;
                                 const int px = (x - 1) % 9, py = (y - 1) % 9;
                                 if (x < 1 || y < 1 || i >= 2 || j >= 3 || px > 7 || py > 7)
                                   return tile_area_colour;
                                 const long long position = static_cast<long long>(offset) +
                                                            (i * 3 + j) * 16 + py * 2 + px / 4;
                                 return (byte_at(position) >> (2 * (px % 4))) & 3;
                               }),
              "")
        << "offset " << offset;
  }
}

} // namespace
