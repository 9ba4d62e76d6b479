// Writing palette PNGs through libpng: see png_writer.h. libpng reports failures by a
// long jump back into write_indexed_png, so everything that outlives one is made before setjmp.
#include "png_writer.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include <allegro.h>
#include <png.h>

#include "screen.h"

namespace {

// What the callbacks share with write_png: where the bytes go and why it failed.
struct Output {
  std::FILE *file;
  std::string error;
};

[[noreturn]] void on_error(png_structp png, png_const_charp message) {
  auto *output = static_cast<Output *>(png_get_error_ptr(png));
  if (output->error.empty())
    output->error = message;
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

// The stream's own error, errno's words, rather than libpng's "Write Error".
void write_bytes(png_structp png, png_bytep bytes, png_size_t count) {
  auto *output = static_cast<Output *>(png_get_io_ptr(png));
  if (std::fwrite(bytes, 1, count, output->file) != count) {
    output->error = std::strerror(errno);
    png_error(png, "write failed");
  }
}

void flush_bytes(png_structp png) {
  auto *output = static_cast<Output *>(png_get_io_ptr(png));
  if (std::fflush(output->file) != 0) {
    output->error = std::strerror(errno);
    png_error(png, "write failed");
  }
}

// The fewest bits a pixel that index `colours` entries.
int bits_for(std::size_t colours) {
  int bits = 1;
  while ((std::size_t{1} << bits) < colours)
    bits *= 2;
  return bits;
}

} // namespace

bool write_indexed_png(std::FILE *out, const IndexedPicture &picture, std::string &error) {
  Output output{out, {}};
  std::vector<png_color> palette;
  for (const std::uint32_t rgb : picture.palette)
    palette.push_back({static_cast<png_byte>(rgb >> 16), static_cast<png_byte>(rgb >> 8),
                       static_cast<png_byte>(rgb)});
  std::vector<png_byte> row(static_cast<std::size_t>(picture.width));
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &output, on_error, on_warning);
  png_infop info = png == nullptr ? nullptr : png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    error = "no memory for the PNG";
    return false;
  }
  if (setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_write_struct(&png, &info);
    error = output.error;
    return false;
  }
  png_set_write_fn(png, &output, write_bytes, flush_bytes);
  png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width),
               static_cast<png_uint_32>(picture.height), bits_for(palette.size()),
               PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  // Measured on the demo's first frame: no filter and zlib's level 9 give 3,007 bytes (the
  // RGB file was 4,471); zlib's default level 3,153; each filter makes it larger (all five
  // 3,604).
  png_set_filter(png, 0, PNG_FILTER_NONE);
  png_set_compression_level(png, 9);
  png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
  png_write_info(png, info);
  png_set_packing(png); // one index a byte in, as many a byte as the bit depth holds out
  for (int line = 0; line < picture.height; ++line) {
    if (!picture.row(line, row.data(), output.error))
      png_error(png, "no row");
    png_write_row(png, row.data());
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

bool write_png(std::FILE *out, BITMAP *screen, int x, int y, int width, int height, int scale,
               std::string &error) {
  // The palette: each colour the rectangle shows once, in the order of the first screen entry
  // that shows it (several entries show as one colour: the status line's black is pixel 0's).
  std::array<bool, 256> used{};
  for (int line = y; line < y + height; ++line)
    for (int across = x; across < x + width; ++across)
      used[static_cast<unsigned>(getpixel(screen, across, line))] = true;
  std::array<std::uint8_t, 256> index_of{};
  std::vector<std::uint32_t> palette;
  for (unsigned entry = 0; entry < 256; ++entry) {
    if (!used[entry])
      continue;
    const std::uint32_t colour = shown_colours()[entry];
    const auto known = std::find(palette.begin(), palette.end(), colour);
    index_of[entry] = static_cast<std::uint8_t>(known - palette.begin());
    if (known == palette.end())
      palette.push_back(colour);
  }
  const IndexedPicture picture{
      width * scale, height * scale, palette, [&](int line, std::uint8_t *indices, std::string &) {
        const int source = y + line / scale;
        for (int across = 0; across < width; ++across)
          for (int copy = 0; copy < scale; ++copy)
            *indices++ = index_of[static_cast<unsigned>(getpixel(screen, x + across, source))];
        return true;
      }};
  return write_indexed_png(out, picture, error);
}
