// How image bytes become tiles, and where the tiles of a page go on the logical screen.
// Read the bit diagram in tiles.cpp first, then draw_page.
#pragma once

#include <cstdio>
#include <optional>

#include "view_state.h"

struct BITMAP;

constexpr int tile_size = 8;          // pixels across and down
constexpr int tile_area_width = 316;  // x 0..315
constexpr int tile_area_height = 190; // y 0..189
constexpr int tile_area_colour = 200; // background between and around tiles

// The four pixel values of one byte, leftmost first: each 0..3. A byte of -1 (end of file)
// decodes like any other, to four 3s.
struct BytePixels {
  int value[4];
};
BytePixels decode_byte(int byte);

// Paints the whole tile area in tile_area_colour.
void qk_clear_all(BITMAP *screen);

// Reads one page of tiles from the image at view.offset and draws every pixel of every tile
// cell, leaving the rest of the tile area as it was. Positions that have no byte draw as
// colour 3: before the start, past the end, lost to a read error, or past 2^31 - 1, where a
// 32-bit position wraps to a negative one.
void draw_page(BITMAP *screen, std::FILE *image, const ViewState &view);

// The image position of the byte that holds the tile pixel at logical x, y, taken in 32 bits
// like every offset; nothing when x, y is no tile pixel of the page.
std::optional<std::int32_t> byte_at_pixel(const ViewState &view, int x, int y);
