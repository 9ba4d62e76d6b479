// Test helpers: see support.h.
#include "support.h"

#include <cerrno>
#include <cstdlib>

#include <allegro.h>
#include <gtest/gtest.h>

#include "tiles.h"
#include "viewer.h"

void start_headless_library() {
  static const bool started = install_allegro(SYSTEM_NONE, &errno, std::atexit) == 0;
  ASSERT_TRUE(started) << allegro_error;
}

LogicalScreen::LogicalScreen() {
  start_headless_library();
  bitmap_ = create_bitmap_ex(8, screen_width, screen_height);
  clear_to_color(bitmap_, untouched);
}

LogicalScreen::~LogicalScreen() {
  destroy_bitmap(bitmap_);
}

int LogicalScreen::at(int x, int y) const {
  return getpixel(bitmap_, x, y);
}

ImageFile::ImageFile(const Bytes &bytes) : file_(std::tmpfile()) {
  for (int byte : bytes)
    std::fputc(byte, file_);
  std::fflush(file_);
}

ImageFile::~ImageFile() {
  std::fclose(file_);
}

Bytes noise(int count) {
  Bytes bytes;
  unsigned state = 12345;
  for (int i = 0; i < count; ++i) {
    state = state * 1103515245u + 12345u;
    bytes.push_back(static_cast<int>((state >> 16) & 0xff));
  }
  return bytes;
}

int expected_tile_area_pixel(const Bytes &bytes, const ViewState &view, int x, int y) {
  const int j = (x - 1) / view.pitch, px = (x - 1) % view.pitch;
  const int i = (y - 1) / view.pitch, py = (y - 1) % view.pitch;
  if (x < 1 || y < 1 || i >= view.rows || j >= view.cols || px >= 8 || py >= 8)
    return tile_area_colour;
  const long long position = static_cast<long long>(view.offset) +
                             (static_cast<long long>(i) * view.cols + j) * tile_bytes + py * 2 +
                             px / 4;
  const bool present = position >= 0 && position < static_cast<long long>(bytes.size());
  const int byte = present ? bytes[static_cast<std::size_t>(position)] : 0xff;
  return (byte >> (2 * (px % 4))) & 3;
}

std::string first_difference(const LogicalScreen &screen, int x0, int y0, int width, int height,
                             const std::function<int(int x, int y)> &wanted) {
  for (int y = y0; y < y0 + height; ++y)
    for (int x = x0; x < x0 + width; ++x)
      if (screen.at(x, y) != wanted(x, y))
        return "x " + std::to_string(x) + ", y " + std::to_string(y) + ": wanted " +
               std::to_string(wanted(x, y)) + ", found " + std::to_string(screen.at(x, y));
  return "";
}
