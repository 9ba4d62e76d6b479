// The model: see model.h.
#include "model.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <utility>

#include <allegro.h>

bool start_library_headless() {
  // The static runs the installation once; later calls return that first result, even a failure.
  static const bool started = install_allegro(SYSTEM_NONE, &errno, std::atexit) == 0;
  return started;
}

Bytes noise(int count) {
  Bytes bytes;
  // The fixed seed makes every call repeat the same sequence, so a shorter result is a prefix of a
  // longer one and tests can rebuild their data.
  unsigned state = 12345;
  for (int i = 0; i < count; ++i) {
    state = state * 1103515245u + 12345u;
    // The low bits of such a generator repeat after short periods, so the byte comes from bits 16
    // to 23.
    bytes.push_back(static_cast<int>((state >> 16) & 0xff));
  }
  return bytes;
}

int expected_cell_pixel(const Bytes &bytes, const ViewState &view, int x, int y) {
  // Cells start at pixel 1. With pitch 9, x 14 and y 3 give column 1, px 4, row 0, py 2, hence
  // byte offset + 16 + 4 + 1.
  const int j = (x - 1) / view.pitch, px = (x - 1) % view.pitch;
  const int i = (y - 1) / view.pitch, py = (y - 1) % view.pitch;
  // Testing x and y below 1 is necessary because division truncates toward zero, which would put x
  // 0 in column 0. A px or py of 8 is the gap line of pitch 9.
  if (x < 1 || y < 1 || i >= view.rows || j >= view.cols || px >= 8 || py >= 8)
    return -1;
  // The sum is 64-bit, so a position past the 32-bit range is seen as absent instead of wrapping
  // to a negative one.
  const long long position = static_cast<long long>(view.offset) +
                             (static_cast<long long>(i) * view.cols + j) * 16 + py * 2 + px / 4;
  const bool present =
      position >= 0 && position < (1LL << 31) && position < static_cast<long long>(bytes.size());
  const int byte = present ? bytes[static_cast<std::size_t>(position)] : 0xff;
  // The leftmost pixel sits in the lowest two bits: 0xE4 reads 0, 1, 2, 3. An absent byte, taken
  // as 0xff, gives four pixels of 3.
  return (byte >> (2 * (px % 4))) & 3;
}

int expected_tile_area_pixel(const Bytes &bytes, const ViewState &view, int x, int y) {
  const int pixel = expected_cell_pixel(bytes, view, x, y);
  // Border and gap pixels get the same 200 that clear_tile_area fills with.
  return pixel < 0 ? 200 : pixel;
}

namespace {

std::int32_t wrapped(std::int64_t value) {
  // Keeps the low 32 bits and reads them as signed, so 2147483648 becomes -2147483648.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(value & 0xFFFFFFFF));
}

} // namespace

ModelScreen::ModelScreen(Bytes bytes, std::int32_t offset, int background)
    : ModelScreen(std::move(bytes), ViewState{.offset = offset}, background) {}

ModelScreen::ModelScreen(Bytes bytes, const ViewState &start, int background)
    : bytes_(std::move(bytes)), offset_(start.offset), rows_(start.rows), cols_(start.cols),
      pitch_(start.pitch), frame_(320 * 200, background) {
  // The library must be up before draw_status, which needs its font and bitmaps. Pixels that none
  // of the three steps below touch keep the background value.
  start_library_headless();
  clear_tile_area();
  draw_status();
  draw_page();
}

void ModelScreen::press(int key) {
  // Only the low byte, the character, selects an action. A key without one still redraws the
  // status and the page.
  const int code = key & 0xff;
  const std::int64_t page = std::int64_t{rows_} * cols_ * 16;
  bool clear = false;
  switch (code) {
  case 27:
    ended_ = true;
    break;
  case 'u':
    offset_ -= cols_ * 16;
    break;
  case 'd':
    offset_ += cols_ * 16;
    break;
  case 'U':
    offset_ -= page;
    break;
  case 'D':
    offset_ += page;
    break;
  case 'm':
    offset_ -= 16;
    break;
  case 'n':
    offset_ += 16;
    break;
  case ' ':
    offset_ += 1;
    break;
  case 'z':
    offset_ -= 1;
    break;
  case '1':
    rows_ = std::min(rows_ + 1, 21);
    break;
  case '2':
    // Decided before the count changes, so pressing at one row clears nothing. A real shrink must
    // clear, since draw_page writes only cells inside the grid and would leave the dropped row
    // standing.
    clear = rows_ > 1;
    rows_ = std::max(rows_ - 1, 1);
    break;
  case '3':
    cols_ = std::min(cols_ + 1, 35);
    break;
  case '4':
    clear = cols_ > 1;
    cols_ = std::max(cols_ - 1, 1);
    break;
  case 'l':
    clear = true;
    // Switches between the two pitches, as 17 - 9 is 8 and 17 - 8 is 9.
    pitch_ = 17 - pitch_;
    break;
  default:
    break;
  }
  // Wrapping comes before any drawing, so the status and the page start from the same offset.
  offset_ = wrapped(offset_);
  if (clear)
    clear_tile_area();
  draw_status();
  // The key that ends the session still refreshes the status but leaves the last page as it was.
  if (!ended_)
    draw_page();
}

void ModelScreen::clear_tile_area() {
  for (int y = 0; y < 190; ++y)
    for (int x = 0; x < 316; ++x)
      frame_[y * 320 + x] = 200;
}

// Cell by cell, each pixel from the byte at its position.
void ModelScreen::draw_page() {
  const long long size = static_cast<long long>(bytes_.size());
  for (int i = 0; i < rows_; ++i)
    for (int j = 0; j < cols_; ++j)
      for (int py = 0; py < 8; ++py)
        for (int px = 0; px < 8; ++px) {
          const long long position = offset_ + (i * cols_ + j) * 16 + py * 2 + px / 4;
          const bool present = position >= 0 && position < (1LL << 31) && position < size;
          const int byte = present ? bytes_[static_cast<std::size_t>(position)] : 0xff;
          frame_[(i * pitch_ + 1 + py) * 320 + j * pitch_ + 1 + px] = (byte >> (2 * (px % 4))) & 3;
        }
}

// Each character cell of the text is drawn opaque in the library's font; cells beyond it stay.
void ModelScreen::draw_status() {
  const std::int64_t end = offset_ + std::int64_t{rows_} * cols_ * 16;
  // The end wraps as the offset does: a single tile at 2147483647 shows -2147483633.
  const std::string text = std::to_string(offset_) + " - " + std::to_string(wrapped(end));
  BITMAP *cell = create_bitmap_ex(8, 8, 8);
  for (std::size_t index = 0; index < text.size(); ++index) {
    const char one[2] = {text[index], '\0'};
    // Background 0 overwrites the whole cell, so the bitmap can be reused without clearing.
    textout_ex(cell, font, one, 0, 0, 255, 0);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x)
        frame_[(191 + y) * 320 + static_cast<int>(index) * 8 + x] = getpixel(cell, x, y);
  }
  destroy_bitmap(cell);
}
