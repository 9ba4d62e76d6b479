// Test helpers: see support.h.
#include "support.h"

#include <allegro.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <unistd.h>

#include "screen.h"

// A failed ASSERT leaves only this function: the test is marked as failed and the caller carries
// on.
void start_headless_library() {
  ASSERT_TRUE(start_library_headless()) << allegro_error;
}

LogicalScreen::LogicalScreen() {
  start_headless_library();
  // The depth is given outright, so each pixel is one palette index whatever colour depth Allegro
  // has set.
  bitmap_ = create_bitmap_ex(8, screen_width, screen_height);
  clear_to_color(bitmap_, untouched);
}

LogicalScreen::~LogicalScreen() {
  destroy_bitmap(bitmap_);
}

// Allegro's getpixel gives -1 outside the bitmap, so a stray coordinate shows up as a difference.
int LogicalScreen::at(int x, int y) const {
  return getpixel(bitmap_, x, y);
}

ImageFile::ImageFile(const Bytes &bytes) : file_(std::tmpfile()) {
  for (int byte : bytes)
    std::fputc(byte, file_);
  // Flushed so that the bytes are in the file and not only in this stream's buffer. The position
  // stays at the end, so a reader has to seek first.
  std::fflush(file_);
}

ImageFile::~ImageFile() {
  std::fclose(file_);
}

ScratchDirectory::ScratchDirectory() {
  // An array and not a literal, because mkdtemp writes the name it chose over the X's.
  char path[] = "/tmp/tileview-test-XXXXXX";
  path_ = mkdtemp(path);
}

ScratchDirectory::~ScratchDirectory() {
  std::system(("rm -rf '" + path_ + "'").c_str());
}

std::string ScratchDirectory::write(const std::string &name, const Bytes &bytes) const {
  const std::string file = path_ + "/" + name;
  std::ofstream out(file, std::ios::binary);
  for (int byte : bytes)
    out.put(static_cast<char>(byte));
  return file;
}

// Elements of `bytes` are assigned, not appended, so it must already reach at + count: at 10 and
// count 3 change bytes 10, 11 and 12 in both copies.
void rewrite_in_place(const std::string &path, Bytes &bytes, std::int64_t at, int count,
                      std::uint8_t value) {
  // Opening with in and out together keeps the contents; out alone would empty the file.
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  file.seekp(at);
  for (int i = 0; i < count; ++i) {
    file.put(static_cast<char>(value));
    bytes[static_cast<std::size_t>(at + i)] = value;
  }
}

// Gives keys.size() + 1 frames, so frames[i] is the screen after i keys.
std::vector<Frame> replay(const Bytes &bytes, const std::vector<int> &keys) {
  ModelScreen model(bytes);
  std::vector<Frame> frames{model.frame()};
  for (int key : keys) {
    model.press(key);
    frames.push_back(model.frame());
  }
  return frames;
}

std::vector<int> codes_of(const std::string &typed) {
  return {typed.begin(), typed.end()};
}

// The scan goes row by row, so the topmost difference is reported, and the leftmost within its
// row. `wanted` is called again for the message and must answer the same both times.
std::string first_difference(const LogicalScreen &screen, int x0, int y0, int width, int height,
                             const std::function<int(int x, int y)> &wanted) {
  for (int y = y0; y < y0 + height; ++y)
    for (int x = x0; x < x0 + width; ++x)
      if (screen.at(x, y) != wanted(x, y))
        return "x " + std::to_string(x) + ", y " + std::to_string(y) + ": wanted " +
               std::to_string(wanted(x, y)) + ", found " + std::to_string(screen.at(x, y));
  return "";
}

std::string factor_name(int factor) {
  std::string name = "x"; // appended: GCC 12 at -O3 warns (-Wrestrict) on "x" + std::string
  return name += std::to_string(factor);
}
