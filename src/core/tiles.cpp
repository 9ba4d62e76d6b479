// Tile decoding and page drawing: the only code that turns image bytes into pixels.
// The bit layout below is the whole file format; draw_page walks it in file order.
#include "tiles.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include <allegro.h>

#if !defined(_WIN32) && !defined(__EMSCRIPTEN__)
#include <unistd.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <tmmintrin.h>
#endif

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

// One rectfill: the same pixels as painting column by column, and no one sees the order
// because the window only ever shows whole frames.
void qk_clear_all(BITMAP *screen) {
  rectfill(screen, 0, 0, tile_area_width - 1, tile_area_height - 1, tile_area_colour);
}

namespace {

// A position without a byte (before the start, past the end, lost to a read error) holds
// 0xFF: all its bits set, it decodes exactly like the end-of-file value, to four 3s.
constexpr unsigned char no_byte = 0xFF;

#if !defined(_WIN32) && !defined(__EMSCRIPTEN__)
// The run straight from the stream's descriptor, one pread in place of a seek and a read;
// false, having read nothing, when the stream has no descriptor (one made in memory) or the
// descriptor takes no pread, for the stream's own seek and read to try.
bool pread_run(std::FILE *image, long long position, unsigned char *out, std::size_t count) {
  const int fd = fileno(image);
  if (fd < 0)
    return false;
  for (std::size_t got = 0; got < count;) {
    const ssize_t part = pread(fd, out + got, count - got, static_cast<off_t>(position + got));
    if (part < 0 && errno == EINTR)
      continue;
    if (part < 0 && got == 0)
      return false;
    if (part <= 0)
      break;
    got += static_cast<std::size_t>(part);
  }
  return true;
}
#else
bool pread_run(std::FILE *, long long, unsigned char *, std::size_t) {
  return false;
}
#endif

// The page's bytes in file order, read through the stream in one go. Byte t of the page is
// at position offset + t, taken in 32 bits like every offset, so that the page always holds
// what the status line says: positions that wrap past 2^31 - 1 come out negative and, like
// all positions before the start, have no byte. One run of the file is read; a read error
// loses the rest of that run and no more.
void read_page(std::FILE *image, std::int32_t offset, int count, unsigned char *out) {
  const long long start = offset;
  const long long first = std::max(0LL, -start);                          // index of position 0
  const long long last = std::min<long long>(count, (1LL << 31) - start); // one past 2^31 - 1
  std::fill(out, out + count, no_byte);
  if (first >= last ||
      pread_run(image, start + first, out + first, static_cast<std::size_t>(last - first)))
    return;
  std::clearerr(image);
  if (std::fseek(image, static_cast<long>(start + first), SEEK_SET) != 0)
    return;
  // A short read, at the end of the file or on an error, leaves the rest without a byte.
  [[maybe_unused]] const std::size_t got =
      std::fread(out + first, 1, static_cast<std::size_t>(last - first), image);
}

using FourPixels = std::array<unsigned char, 4>;

// decode_byte for every byte value, worked out once.
const std::array<FourPixels, 256> &pixel_table() {
  static const auto table = [] {
    std::array<FourPixels, 256> pixels{};
    for (int byte = 0; byte < 256; ++byte)
      for (int m = 0; m < 4; ++m)
        pixels[byte][m] = static_cast<unsigned char>(decode_byte(byte).value[m]);
    return pixels;
  }();
  return table;
}

// One pixel row across the page: row k of every tile in grid row i. `first` is that row's
// first byte in the first tile; each next tile's is 16 bytes on. A memory bitmap takes the
// pixels through its line pointer; any other screen, such as the VGA screen under DOS,
// pixel by pixel.
void draw_pixel_row(BITMAP *screen, int y, const unsigned char *first, int cols, int pitch) {
  const auto &pixels = pixel_table();
  if (is_memory_bitmap(screen)) {
    unsigned char *row = screen->line[y] + 1;
    for (int j = 0; j < cols; ++j, row += pitch, first += tile_bytes) {
      std::memcpy(row, pixels[first[0]].data(), 4);
      std::memcpy(row + 4, pixels[first[1]].data(), 4);
    }
    return;
  }
  for (int j = 0; j < cols; ++j, first += tile_bytes)
    for (int m = 0; m < 8; ++m)
      putpixel(screen, j * pitch + 1 + m, y, pixels[first[m / 4]][m % 4]);
}

#if defined(__x86_64__) || defined(__i386__)
// One grid row of tiles, a tile at a time, 16 pixels in one step: each byte is copied to its
// four pixels' places, masked to the nibble that holds each pixel's two bits, and the nibble
// looked up. Exactly decode_byte's pixels; on a memory bitmap only.
__attribute__((target("ssse3"))) void
draw_tile_row_sixteen(BITMAP *screen, int y, const unsigned char *tiles, int cols, int pitch) {
  const __m128i nibble_to_pixel = _mm_setr_epi8(0, 1, 2, 3, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3);
  const __m128i low_masks = _mm_setr_epi8(3, 12, 0, 0, 3, 12, 0, 0, 3, 12, 0, 0, 3, 12, 0, 0);
  const __m128i high_masks = _mm_setr_epi8(0, 0, 3, 12, 0, 0, 3, 12, 0, 0, 3, 12, 0, 0, 3, 12);
  // For each two pixel rows of a tile, its four bytes each copied to its four pixels' places.
  const __m128i spreads[4] = {
      _mm_setr_epi8(0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3),
      _mm_setr_epi8(4, 4, 4, 4, 5, 5, 5, 5, 6, 6, 6, 6, 7, 7, 7, 7),
      _mm_setr_epi8(8, 8, 8, 8, 9, 9, 9, 9, 10, 10, 10, 10, 11, 11, 11, 11),
      _mm_setr_epi8(12, 12, 12, 12, 13, 13, 13, 13, 14, 14, 14, 14, 15, 15, 15, 15)};
  for (int j = 0; j < cols; ++j, tiles += tile_bytes) {
    const __m128i tile = _mm_loadu_si128(reinterpret_cast<const __m128i *>(tiles));
    const int x = j * pitch + 1;
    for (int two_rows = 0; two_rows < 4; ++two_rows) {
      const __m128i spread = _mm_shuffle_epi8(tile, spreads[two_rows]);
      const __m128i nibbles = _mm_or_si128(_mm_and_si128(spread, low_masks),
                                           _mm_and_si128(_mm_srli_epi16(spread, 4), high_masks));
      const __m128i pixels = _mm_shuffle_epi8(nibble_to_pixel, nibbles);
      _mm_storel_epi64(reinterpret_cast<__m128i *>(screen->line[y + 2 * two_rows] + x), pixels);
      _mm_storel_epi64(reinterpret_cast<__m128i *>(screen->line[y + 2 * two_rows + 1] + x),
                       _mm_unpackhi_epi64(pixels, pixels));
    }
  }
}

bool decodes_sixteen(BITMAP *screen) {
  static const bool ssse3 = __builtin_cpu_supports("ssse3");
  return ssse3 && is_memory_bitmap(screen);
}
#endif

} // namespace

// The grid is clamped to its limits so that no view can draw outside the tile area.
void draw_page(BITMAP *screen, std::FILE *image, const ViewState &view) {
  const int rows = std::clamp(view.rows, 0, max_rows);
  const int cols = std::clamp(view.cols, 0, max_cols);
  const int pitch = std::clamp(view.pitch, packed_pitch, gap_pitch);
  std::array<unsigned char, max_page_bytes> bytes;
  read_page(image, view.offset, rows * cols * tile_bytes, bytes.data());
#if defined(__x86_64__) || defined(__i386__)
  if (decodes_sixteen(screen)) {
    for (int i = 0; i < rows; ++i)
      draw_tile_row_sixteen(screen, i * pitch + 1, &bytes[i * cols * tile_bytes], cols, pitch);
    return;
  }
#endif
  for (int i = 0; i < rows; ++i)
    for (int k = 0; k < tile_size; ++k)
      draw_pixel_row(screen, i * pitch + 1 + k, &bytes[i * cols * tile_bytes + 2 * k], cols, pitch);
}

std::optional<std::int32_t> byte_at_pixel(const ViewState &view, int x, int y) {
  if (x < 1 || y < 1)
    return std::nullopt;
  const int column = (x - 1) / view.pitch, row = (y - 1) / view.pitch;
  const int px = (x - 1) % view.pitch, py = (y - 1) % view.pitch;
  if (column >= view.cols || row >= view.rows || px >= tile_size || py >= tile_size)
    return std::nullopt;
  const int tile = row * view.cols + column;
  return offset_add(view.offset, tile * tile_bytes + py * 2 + px / 4);
}
