// Test helpers shared by the unit tests: a headless library, a logical screen to draw on,
// image files made from byte lists, and pixel comparisons that say where they differ.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "view_state.h"

struct BITMAP;

using Bytes = std::vector<int>; // each 0..255

// Colour that no drawing uses: whatever keeps it was never written.
constexpr int untouched = 77;

// Starts Allegro without a display, once per test program.
void start_headless_library();

// A 320 x 200 8-bit memory bitmap filled with `untouched`, freed with the test; starts the
// library first if need be.
class LogicalScreen {
public:
  LogicalScreen();
  ~LogicalScreen();
  LogicalScreen(const LogicalScreen &) = delete;
  LogicalScreen &operator=(const LogicalScreen &) = delete;
  BITMAP *get() const { return bitmap_; }
  int at(int x, int y) const;

private:
  BITMAP *bitmap_ = nullptr;
};

// An unnamed temporary file holding `bytes`, closed with the test.
class ImageFile {
public:
  explicit ImageFile(const Bytes &bytes);
  ~ImageFile();
  ImageFile(const ImageFile &) = delete;
  ImageFile &operator=(const ImageFile &) = delete;
  std::FILE *get() const { return file_; }

private:
  std::FILE *file_;
};

// Bytes 0..count-1 of a fixed pseudo-random sequence, the same on every run.
Bytes noise(int count);

// The colour of pixel (x, y) of a tile cell of `view`'s page over `bytes`, worked out from
// byte positions rather than by reading in order; -1 when (x, y) lies in no tile cell.
int expected_cell_pixel(const Bytes &bytes, const ViewState &view, int x, int y);

// The same over a freshly cleared tile area: tile_area_colour outside the cells.
int expected_tile_area_pixel(const Bytes &bytes, const ViewState &view, int x, int y);

// What the screen must show in a session over `bytes`, written out afresh from what each key
// is meant to do: a model to hold the real loop against, sharing none of its code.
class ModelScreen {
public:
  explicit ModelScreen(Bytes bytes); // the first frame, before any key
  void press(int key);               // one key value; only its low byte counts
  const std::vector<int> &frame() const { return frame_; } // 320 x 200 indices, row by row
  bool ended() const { return ended_; }

private:
  void draw_page();
  void draw_status();
  void clear_tile_area();
  Bytes bytes_;
  std::int64_t offset_ = 0;
  int rows_ = 21, cols_ = 35, pitch_ = 9;
  bool ended_ = false;
  std::vector<int> frame_;
};

// Empty when every pixel in the rectangle has the wanted colour; otherwise the first that
// does not, as "x X, y Y: wanted W, found F".
std::string first_difference(const LogicalScreen &screen, int x0, int y0, int width, int height,
                             const std::function<int(int x, int y)> &wanted);
