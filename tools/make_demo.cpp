// make_demo: writes a small image of tiles to look at with tileview.
// Shades, stripes, checkerboards, letters from the library's font, a picture four tiles wide,
// and, after one stray byte, a second half that only falls into phase after one Space.
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <allegro.h>

#include "demo_layout.h"

namespace {

using Pixel = std::function<int(int x, int y)>; // value 0..3 of pixel (x, y) in a tile

// The inverse of the viewer's decoder: pixel p of a row goes to bits 2p+1..2p of the
// little-endian row word.
void put_tile(std::vector<unsigned char> &out, const Pixel &pixel) {
  for (int y = 0; y < 8; ++y)
    for (int half = 0; half < 2; ++half) {
      int byte = 0;
      for (int m = 0; m < 4; ++m)
        byte |= (pixel(4 * half + m, y) & 3) << (2 * m);
      out.push_back(static_cast<unsigned char>(byte));
    }
}

void put_text(std::vector<unsigned char> &out, const std::string &text, int ink, int paper) {
  BITMAP *cell = create_bitmap_ex(8, 8, 8);
  for (char c : text) {
    const char one[2] = {c, '\0'};
    textout_ex(cell, font, one, 0, 0, ink, paper);
    put_tile(out, [cell](int x, int y) { return getpixel(cell, x, y); });
  }
  destroy_bitmap(cell);
}

// A row of 35 tiles, so that each band starts a row of the viewer's first page.
std::string padded(const std::string &text) {
  return text + std::string(35 - text.size(), ' ');
}

void put_shades(std::vector<unsigned char> &out) {
  for (int j = 0; j < 35; ++j)
    put_tile(out, [j](int x, int y) { return (j / 9 + (x + y + j) / 16) & 3; });
}

void put_stripes(std::vector<unsigned char> &out) {
  const Pixel kinds[] = {
      [](int, int y) { return y % 4; },
      [](int x, int) { return x % 4; },
      [](int x, int y) { return (x + y) % 4; },
      [](int x, int y) { return (x - y + 8) % 4; },
      [](int, int y) { return y < 4 ? 3 : 1; },
      [](int x, int) { return x < 4 ? 2 : 0; },
      [](int x, int y) { return (x % 2) * 3 ^ (y % 2); },
  };
  for (int j = 0; j < 35; ++j)
    put_tile(out, kinds[j % 7]);
}

void put_checkerboards(std::vector<unsigned char> &out) {
  for (int j = 0; j < 35; ++j) {
    const int size = 1 << (j % 3); // 1, 2 and 4 pixel squares
    const int light = 3 - (j / 3) % 3;
    put_tile(out, [size, light](int x, int y) { return (x / size + y / size) % 2 ? light : 0; });
  }
}

// A ring 32 pixels wide, stored as 4 x 4 tiles at demo_ring_offset: it comes together with 4
// columns. Blank tiles before and after it fill its band of 35 tiles.
bool put_ring(std::vector<unsigned char> &out) {
  const std::size_t ring_at = demo_ring_offset, band_end = out.size() + 35 * tile_bytes;
  if (out.size() > ring_at)
    return false;
  const auto blank = [](int, int) { return 0; };
  while (out.size() < ring_at)
    put_tile(out, blank);
  for (int ty = 0; ty < demo_ring_tiles; ++ty)
    for (int tx = 0; tx < demo_ring_tiles; ++tx)
      put_tile(out, [tx, ty](int x, int y) {
        const int dx = tx * 8 + x - 16, dy = ty * 8 + y - 16;
        const int r2 = dx * dx + dy * dy;
        return r2 < 64 ? 1 : r2 < 144 ? 3 : r2 < 225 ? 2 : 0;
      });
  while (out.size() < band_end)
    put_tile(out, blank);
  return true;
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_demo OUTPUT\n");
    return 1;
  }
  if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) {
    std::fprintf(stderr, "make_demo: Allegro did not start: %s\n", allegro_error);
    return 1;
  }
  std::vector<unsigned char> image;
  put_shades(image);
  put_stripes(image);
  put_checkerboards(image);
  put_text(image, padded("TILEVIEW: 2 BITS PER PIXEL, 8 X 8"), 3, 0);
  put_text(image, padded("ABCDEFGHIJKLMNOPQRSTUVWXYZ012345678"), 3, 1);
  put_text(image, padded("PRESS 4 UNTIL 4 COLUMNS: A RING"), 2, 0);
  if (!put_ring(image)) {
    std::fprintf(stderr, "make_demo: the bands before the ring overrun demo_ring_offset\n");
    return 1;
  }
  if (image.size() != static_cast<std::size_t>(demo_stray_byte)) {
    std::fprintf(stderr, "make_demo: the ring's band does not end at demo_stray_byte\n");
    return 1;
  }
  image.push_back(0x55); // one stray byte: everything after it is one byte out of phase
  put_text(image, padded("ONE BYTE LATER: PRESS SPACE"), 3, 0);
  put_text(image, padded("NOW THIS HALF IS IN PHASE"), 3, 2);
  put_checkerboards(image);
  put_shades(image);
  std::FILE *file = std::fopen(argv[1], "wb");
  if (file == nullptr || std::fwrite(image.data(), 1, image.size(), file) != image.size() ||
      std::fclose(file) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
END_OF_MAIN()
