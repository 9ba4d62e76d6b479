// Writing a frame as a PNG through libpng: see png_writer.h. libpng reports failures by a
// long jump back into write_png, so everything that outlives one is made before setjmp.
#include "png_writer.h"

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

} // namespace

bool write_png(std::FILE *out, BITMAP *screen, int x, int y, int width, int height, int scale,
               std::string &error) {
  Output output{out, {}};
  std::vector<png_byte> row(static_cast<std::size_t>(width) * scale * 3);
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
  png_set_IHDR(png, info, static_cast<png_uint_32>(width * scale),
               static_cast<png_uint_32>(height * scale), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  const std::array<std::uint32_t, 256> &colours = shown_colours();
  for (int line = y; line < y + height; ++line) {
    png_byte *next = row.data();
    for (int across = x; across < x + width; ++across) {
      const std::uint32_t rgb = colours[static_cast<unsigned>(getpixel(screen, across, line))];
      for (int copy = 0; copy < scale; ++copy) {
        *next++ = static_cast<png_byte>(rgb >> 16);
        *next++ = static_cast<png_byte>(rgb >> 8);
        *next++ = static_cast<png_byte>(rgb);
      }
    }
    for (int copy = 0; copy < scale; ++copy)
      png_write_row(png, row.data());
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}
