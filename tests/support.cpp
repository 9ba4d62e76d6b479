// Test helpers: see support.h.
#include "support.h"

#include <allegro.h>
#include <gtest/gtest.h>

#include "viewer.h"

void start_headless_library() {
  ASSERT_TRUE(start_library_headless()) << allegro_error;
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

std::string first_difference(const LogicalScreen &screen, int x0, int y0, int width, int height,
                             const std::function<int(int x, int y)> &wanted) {
  for (int y = y0; y < y0 + height; ++y)
    for (int x = x0; x < x0 + width; ++x)
      if (screen.at(x, y) != wanted(x, y))
        return "x " + std::to_string(x) + ", y " + std::to_string(y) + ": wanted " +
               std::to_string(wanted(x, y)) + ", found " + std::to_string(screen.at(x, y));
  return "";
}
