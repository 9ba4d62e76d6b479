// Writing pictures as palette PNGs through libpng: a frame of the logical screen (--png) and
// any picture of palette indices (the map). Start with write_indexed_png.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <span>
#include <string>

struct BITMAP;

// A picture of palette indices, given a row at a time: `row` fills `indices` (width of them)
// for row `line`, 0 first, or returns false with the cause in `error`.
struct IndexedPicture {
  int width = 0, height = 0;
  std::span<const std::uint32_t> palette; // 1 to 256 colours, 0xRRGGBB
  std::function<bool(int line, std::uint8_t *indices, std::string &error)> row;
};

// Writes `picture` to `out` as a palette PNG of the fewest bits a pixel that hold its palette
// (1, 2, 4 or 8). False with the cause in `error` when libpng, the stream or a row fails.
bool write_indexed_png(std::FILE *out, const IndexedPicture &picture, std::string &error);

// Writes the rectangle x, y, width, height of `screen` (8-bit, the viewer's palette, in the
// colours of shown_colours) to `out` as a palette PNG of exactly the colours it holds, each
// pixel magnified to scale x scale. False with the cause in `error` when libpng or the stream
// fails.
bool write_png(std::FILE *out, BITMAP *screen, int x, int y, int width, int height, int scale,
               std::string &error);
