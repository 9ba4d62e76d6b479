// An independent model of what tileview must show, free of any test framework so that the
// unit tests, the end-to-end tests and the fuzzer can all hold the real program against it.
// It shares no code with the viewer: keys, decoding and the status text are written afresh.
#pragma once

#include <cstdint>
#include <vector>

#include "view_state.h"

using Bytes = std::vector<int>; // each 0..255

// Colour that no drawing uses: whatever keeps it was never written.
constexpr int untouched = 77;

// Starts Allegro without a display (for its font and memory bitmaps), once; false when the
// library cannot start.
bool start_library_headless();

// Bytes 0..count-1 of a fixed pseudo-random sequence, the same on every run.
Bytes noise(int count);

// The colour of pixel (x, y) of a tile cell of `view`'s page over `bytes`, worked out from
// byte positions rather than by reading in order; -1 when (x, y) lies in no tile cell.
// Positions before 0, at or past the end, or past 2^31 - 1 (where 32-bit positions wrap to
// negative ones) have no byte and show 3.
int expected_cell_pixel(const Bytes &bytes, const ViewState &view, int x, int y);

// The same over a freshly cleared tile area: 200 outside the cells.
int expected_tile_area_pixel(const Bytes &bytes, const ViewState &view, int x, int y);

// What the screen must show in a session over `bytes` that starts at `offset` on a screen of
// `background`, written out afresh from what each key is meant to do.
class ModelScreen {
public:
  explicit ModelScreen(Bytes bytes, std::int32_t offset = 0, int background = 0);
  // A session that starts at `start`'s offset, rows, columns and pitch, as the command line
  // can set them.
  ModelScreen(Bytes bytes, const ViewState &start, int background = 0);
  void press(int key); // one key value; only its low byte counts
  const std::vector<int> &frame() const { return frame_; } // 320 x 200 indices, row by row
  bool ended() const { return ended_; }

private:
  void draw_page();
  void draw_status();
  void clear_tile_area();
  Bytes bytes_;
  std::int64_t offset_;
  int rows_ = 21, cols_ = 35, pitch_ = 9;
  bool ended_ = false;
  std::vector<int> frame_;
};
