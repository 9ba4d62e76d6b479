// The view: which bytes of the image the page shows and how the page is laid out.
// Every part of the viewer reads or changes one ViewState; start with the struct below.
#pragma once

#include <cstdint>

constexpr int max_rows = 21;    // tile rows on the largest page
constexpr int max_cols = 35;    // tile columns on the largest page
constexpr int tile_bytes = 16;  // 8 x 8 pixels, 2 bits each
constexpr int gap_pitch = 9;    // tiles separated by a one-pixel line
constexpr int packed_pitch = 8; // tiles edge to edge
constexpr int max_page_bytes = max_rows * max_cols * tile_bytes; // 11,760

struct ViewState {
  std::int32_t offset = 0; // image byte shown in the first tile; may be negative or past the end
  int rows = max_rows;     // 1..max_rows
  int cols = max_cols;     // 1..max_cols
  int pitch = gap_pitch;   // gap_pitch or packed_pitch, across and down
  bool quit = false;       // set by Escape; ends the main loop
};

// Offsets wrap in 32-bit two's complement: the sum is taken unsigned, where wrapping is defined.
constexpr std::int32_t offset_add(std::int32_t offset, std::int32_t delta) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(offset) +
                                   static_cast<std::uint32_t>(delta));
}

constexpr std::int32_t row_bytes(const ViewState &view) {
  return view.cols * tile_bytes;
}

constexpr std::int32_t page_bytes(const ViewState &view) {
  return view.rows * row_bytes(view);
}

// One past the last byte of the page, wrapped like every offset.
constexpr std::int32_t page_end(const ViewState &view) {
  return offset_add(view.offset, page_bytes(view));
}
