// Tile decoding and page drawing: the only code that turns image bytes into pixels.
// The bit layout below is the whole file format; draw_page walks it in file order.
#include "tiles.h"

#include <allegro.h>

// One tile is 16 bytes: 8 pixel rows, top first, 2 bytes a row. Byte 0 of a row holds
// pixels 0..3, byte 1 pixels 4..7, the leftmost pixel in the lowest two bits:
//
//   bit      7  6   5  4   3  2   1  0
//   byte 0 [ px 3 ][ px 2 ][ px 1 ][ px 0 ]
//   byte 1 [ px 7 ][ px 6 ][ px 5 ][ px 4 ]
//
// So 0xE4 (11 10 01 00) draws 0, 1, 2, 3 from left to right. A pixel value is its palette
// index: 0 black, 1 dark grey, 2 grey, 3 light grey.
BytePixels decode_byte(int byte) {
  BytePixels pixels{};
  for (int m = 0; m < 4; ++m)
    pixels.value[m] = (byte >> (2 * m)) & 3; // arithmetic shift: -1 stays all ones
  return pixels;
}

void qk_clear_all(BITMAP *screen) {
  for (int x = 0; x < tile_area_width; ++x)
    for (int y = 0; y < tile_area_height; ++y)
      putpixel(screen, x, y, tile_area_colour);
}

namespace {

// Reads the image strictly in sequence from a position that may lie before its start:
// those positions have no byte, just as positions past the end have none.
class ImageReader {
public:
  ImageReader(std::FILE *image, long position) : image_(image), position_(position) {
    std::fseek(image_, position < 0 ? 0 : position, SEEK_SET);
  }
  int next() { return position_++ < 0 ? EOF : std::getc(image_); }

private:
  std::FILE *image_;
  long position_;
};

void draw_four(BITMAP *screen, int x, int y, int byte) {
  const BytePixels pixels = decode_byte(byte);
  for (int m = 0; m < 4; ++m)
    putpixel(screen, x + m, y, pixels.value[m]);
}

} // namespace

void draw_page(BITMAP *screen, std::FILE *image, const ViewState &view) {
  ImageReader reader(image, view.offset);
  for (int i = 0; i < view.rows; ++i)
    for (int j = 0; j < view.cols; ++j)
      for (int k = 0; k < tile_size; ++k) {
        const int x = j * view.pitch + 1;
        const int y = i * view.pitch + 1 + k;
        const int b0 = reader.next();
        const int b1 = reader.next();
        draw_four(screen, x, y, b0);
        draw_four(screen, x + 4, y, b1);
      }
}
