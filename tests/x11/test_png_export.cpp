// --png through the real program with DISPLAY unset: the file read back by libpng's own
// reader and compared pixel for pixel with the model's first frame of the same view, in the
// colours the window shows; standard output, a stream, files that cannot be written, and the
// file it replaces kept whole when writing fails halfway.
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include "model.h"
#include "png_reader.h"
#include "x_session.h"

namespace {

// The colour of each palette index as the window shows it.
unsigned shown(int index) {
  constexpr unsigned greys[] = {0x000000, 0x414141, 0x828282, 0xC3C3C3};
  return index >= 0 && index < 4 ? greys[index] : 0xCB0000;
}

std::string hex(unsigned rgb) {
  char text[8];
  std::snprintf(text, sizeof text, "%06X", rgb);
  return text;
}

// Empty when the PNG is `frame` (320 x 200 indices) magnified `scale` times; otherwise the
// first pixel that differs.
std::string difference(const std::string &file, const std::vector<int> &frame, int scale) {
  const DecodedPng png = decode_png(file);
  if (!png.error.empty())
    return png.error;
  if (png.width != 320 * scale || png.height != 200 * scale)
    return "size " + std::to_string(png.width) + " x " + std::to_string(png.height);
  std::set<unsigned> colours;
  for (const int index : frame)
    colours.insert(shown(index));
  if (png.palette_colours != static_cast<int>(colours.size()))
    return "a palette of " + std::to_string(png.palette_colours) + " colours for a frame of " +
           std::to_string(colours.size());
  for (int y = 0; y < png.height; ++y)
    for (int x = 0; x < png.width; ++x) {
      const unsigned char *pixel = &png.rgb[(static_cast<std::size_t>(y) * png.width + x) * 3];
      const unsigned found = pixel[0] << 16 | pixel[1] << 8 | pixel[2];
      const unsigned wanted = shown(frame[(y / scale) * 320 + x / scale]);
      if (found != wanted)
        return "x " + std::to_string(x) + ", y " + std::to_string(y) + ": wanted " + hex(wanted) +
               ", found " + hex(found);
    }
  return "";
}

std::string contents(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

class PngExport : public ::testing::Test {
protected:
  PngExport() {
    char path[] = "/tmp/tileview-png-XXXXXX";
    directory = mkdtemp(path);
  }
  ~PngExport() override { std::system(("rm -rf '" + directory + "'").c_str()); }

  std::string write_image(const Bytes &bytes) const {
    const std::string file = directory + "/image.bin";
    std::ofstream out(file, std::ios::binary);
    for (int byte : bytes)
      out.put(static_cast<char>(byte));
    return file;
  }

  std::string directory;
};

ViewState view_of(std::int32_t offset, int rows = max_rows, int cols = max_cols,
                  int pitch = gap_pitch) {
  return {offset, rows, cols, pitch};
}

struct ViewCase {
  std::vector<std::string> options;
  ViewState view; // what the options ask for
  int scale;
};

TEST_F(PngExport, EachViewAsTheModelDrawsIt) {
  const Bytes bytes = noise(20000);
  const std::string image = write_image(bytes);
  const ViewCase cases[] = {
      {{}, {}, 1},
      {{}, {}, 3},
      {{"--offset=0x1a40", "--cols=4", "--packed"}, view_of(0x1a40, max_rows, 4, packed_pitch), 3},
      {{"-o", "100", "-r", "5", "-c", "7"}, view_of(100, 5, 7), 1},
      {{"--rows=3", "-p", "--offset=-0x3f"}, view_of(-63, 3, max_cols, packed_pitch), 1},
      {{"--offset=-100"}, view_of(-100), 3},
      {{"--offset=19000", "--rows=3"}, view_of(19000, 3), 1}, // the file ends in the page
      {{"--offset=30000"}, view_of(30000), 1},                // past the end
      {{"--offset=0x7ffffd00", "--cols=2"}, view_of(0x7ffffd00, max_rows, 2), 1}, // wraps
      {{"--rows=1", "--cols=1", "--packed"}, view_of(0, 1, 1, packed_pitch), 8},
  };
  for (const ViewCase &c : cases) {
    std::vector<std::string> argv{TILEVIEW_PATH, image, "--png=" + directory + "/page.png",
                                  "--scale=" + std::to_string(c.scale)};
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    std::string label = "scale " + std::to_string(c.scale);
    for (const std::string &option : c.options)
      label += " " + option;
    Process run(argv, ""); // no DISPLAY
    ASSERT_EQ(run.wait_exit(), 0) << label << ": " << run.standard_error();
    EXPECT_EQ(run.standard_error(), "") << label;
    EXPECT_EQ(run.standard_output(), "") << label;
    const ModelScreen model(bytes, c.view);
    EXPECT_EQ(difference(contents(directory + "/page.png"), model.frame(), c.scale), "") << label;
  }
}

TEST_F(PngExport, DashIsStandardOutput) {
  const Bytes bytes = noise(5000);
  Process run({TILEVIEW_PATH, "--png=-", "--scale=2", "--offset=7", write_image(bytes)}, "");
  ASSERT_EQ(run.wait_exit(), 0) << run.standard_error();
  EXPECT_EQ(run.standard_error(), "");
  EXPECT_EQ(difference(run.standard_output(), ModelScreen(bytes, 7).frame(), 2), "");
}

// A pipe's bytes, as far as they reach into the page, are all in the frame.
TEST_F(PngExport, StreamImage) {
  const Bytes bytes = noise(3000);
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  Process run({TILEVIEW_PATH, "--png=-", "/dev/stdin", "--offset=-5"}, "", ".", fds[0]);
  const std::string written(bytes.begin(), bytes.end());
  ASSERT_EQ(write(fds[1], written.data(), written.size()), static_cast<ssize_t>(written.size()));
  close(fds[1]);
  ASSERT_EQ(run.wait_exit(), 0) << run.standard_error();
  EXPECT_EQ(difference(run.standard_output(), ModelScreen(bytes, -5).frame(), 1), "");
}

TEST_F(PngExport, FilesThatCannotBeWritten) {
  const std::string image = write_image(noise(100));
  struct Case {
    std::string file, scale;
    std::string want_error;
  };
  const Case cases[] = {
      {directory + "/no/such/dir.png", "1",
       "tileview: cannot write '" + directory + "/no/such/dir.png': No such file or directory\n"},
      {directory, "1", "tileview: cannot write '" + directory + "': Is a directory\n"},
      {directory + "/\033]0;title\a/x.png", "1",
       "tileview: cannot write '" + directory +
           "/\\033]0;title\\a/x.png': No such file or directory\n"},
      // Small enough to fail only when the stream is closed; large enough to fail in libpng.
      {"/dev/full", "1", "tileview: cannot write '/dev/full': No space left on device\n"},
      {"/dev/full", "8", "tileview: cannot write '/dev/full': No space left on device\n"},
  };
  for (const Case &c : cases) {
    Process run({TILEVIEW_PATH, "--png=" + c.file, "--scale=" + c.scale, image}, "");
    EXPECT_EQ(run.wait_exit(), 1) << c.file << " at scale " << c.scale;
    EXPECT_EQ(run.standard_error(), c.want_error) << c.file << " at scale " << c.scale;
  }
  Process full({"/bin/sh", "-c", "exec \"$0\" --png=- \"$1\" > /dev/full", TILEVIEW_PATH, image},
               "");
  EXPECT_EQ(full.wait_exit(), 1);
  EXPECT_EQ(full.standard_error(),
            "tileview: cannot write standard output: No space left on device\n");
}

// A closed pipe is a write error like any other: one line and status 1, not a silent SIGPIPE.
// The pipe's reader is gone before the program starts: a reader that leaves after a few bytes
// would race a PNG that fits whole in the pipe's buffer.
TEST_F(PngExport, ClosedPipeIsSaid) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);
  Process run({TILEVIEW_PATH, "--png=-", "--scale=8", write_image(noise(20000))}, "", ".", -1,
              fds[1]);
  EXPECT_EQ(run.wait_exit(), 1);
  EXPECT_EQ(run.standard_error(), "tileview: cannot write standard output: Broken pipe\n");
}

// Ways a write fails for real halfway through a PNG at scale 8 (about 37 KB of noise, as a
// palette PNG; the old file at scale 1 about 17 KB): a 32 KiB tmpfs (when the tests may mount
// one), and a file size limit.
class FailingDisk : public PngExport {
protected:
  ~FailingDisk() override {
    if (mounted)
      umount2(disk.c_str(), MNT_DETACH);
  }

  struct Way {
    std::string what, directory, prefix, cause; // prefix: the shell line that limits the run
  };

  std::vector<Way> ways() {
    std::vector<Way> found;
    disk = directory + "/disk";
    std::filesystem::create_directory(disk);
    mounted = geteuid() == 0 && mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=32k") == 0;
    if (mounted)
      found.push_back({"a nearly full disk", disk, "", "No space left on device"});
    std::filesystem::create_directory(directory + "/limited");
    // dash counts the limit in blocks of 512 bytes: 24 KiB, beyond what the old file holds
    // (about 17 KB at scale 1) and short of the file at scale 8 (about 37 KB). The limit's
    // signal, SIGXFSZ, would end the program with the temporary file left.
    found.push_back(
        {"a file size limit", directory + "/limited", "ulimit -f 48; ", "File too large"});
    return found;
  }

  // Writes the first page at `scale` to `file` under the way's limit.
  static std::unique_ptr<Process> run(const Way &way, const std::string &image,
                                      const std::string &file, int scale) {
    return std::make_unique<Process>(
        std::vector<std::string>{"/bin/sh", "-c", way.prefix + "exec \"$0\" \"$@\"", TILEVIEW_PATH,
                                 "--png=" + file, "--scale=" + std::to_string(scale), image},
        "");
  }

  static std::vector<std::string> names_in(const std::string &directory) {
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(directory))
      names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string disk;
  bool mounted = false;
};

TEST_F(FailingDisk, OldFileKeptAndNoNewFileLeft) {
  const std::string image = write_image(noise(20000));
  for (const Way &way : ways()) {
    const std::string old = way.directory + "/shot.png";
    {
      const auto good = run(way, image, old, 1);
      ASSERT_EQ(good->wait_exit(), 0) << way.what << ": " << good->standard_error();
    }
    const std::string kept = contents(old);
    ASSERT_GT(kept.size(), 10000u) << way.what; // a whole page of noise
    for (const std::string &name : {std::string("shot.png"), std::string("new.png")}) {
      const std::string file = way.directory + "/" + name;
      const auto failed = run(way, image, file, 8);
      EXPECT_EQ(failed->wait_exit(), 1) << way.what << ", " << name;
      EXPECT_EQ(failed->standard_error(),
                "tileview: cannot write '" + file + "': " + way.cause + "\n")
          << way.what << ", " << name;
      EXPECT_EQ(contents(old), kept) << way.what << ", " << name << ": the old file changed";
      EXPECT_EQ(names_in(way.directory), std::vector<std::string>{"shot.png"})
          << way.what << ", " << name;
    }
  }
}

// Names that stand for something already open, or that only point at the file, are written
// through: /dev/stdout onto the file standard output is (what came before it kept), and a
// dangling symbolic link creates its target and stays a link.
TEST_F(PngExport, WrittenThroughDescriptorsAndLinks) {
  const Bytes bytes = noise(5000);
  const std::string image = write_image(bytes);
  const std::string out = directory + "/out.bin";
  {
    std::ofstream(out, std::ios::binary) << "before";
    const int fd = open(out.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    Process run({TILEVIEW_PATH, "--png=/dev/stdout", image}, "", ".", -1, fd);
    close(fd);
    ASSERT_EQ(run.wait_exit(), 0) << run.standard_error();
    const std::string written = contents(out);
    ASSERT_EQ(written.substr(0, 6), "before");
    EXPECT_EQ(difference(written.substr(6), ModelScreen(bytes, 0).frame(), 1), "");
  }
  const std::string link = directory + "/link.png";
  ASSERT_EQ(symlink("made/../target.png", link.c_str()), 0);
  std::filesystem::create_directory(directory + "/made");
  Process run({TILEVIEW_PATH, "--png=" + link, image}, "");
  ASSERT_EQ(run.wait_exit(), 0) << run.standard_error();
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(difference(contents(directory + "/target.png"), ModelScreen(bytes, 0).frame(), 1), "");
}

// The image is opened first: nothing is written when it cannot be.
TEST_F(PngExport, NoFileWithoutAnImage) {
  const std::string missing = directory + "/missing.bin";
  Process run({TILEVIEW_PATH, "--png=" + directory + "/page.png", missing}, "");
  EXPECT_EQ(run.wait_exit(), 1);
  EXPECT_EQ(run.standard_error(),
            "tileview: cannot open '" + missing + "': No such file or directory\n");
  EXPECT_NE(access((directory + "/page.png").c_str(), F_OK), 0);
}

} // namespace
