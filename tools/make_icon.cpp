// make_icon: the application icon, drawn from the demo image as tileview shows it: the ring,
// 4 columns of packed tiles, cut square from the first frame and written as a PNG.
// Usage: make_icon DEMO SIZE OUTPUT, SIZE a multiple of the ring's 32 pixels.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <allegro.h>

#include "demo_layout.h"
#include "image.h"
#include "png_writer.h"
#include "tiles.h"
#include "viewer.h"

namespace {

constexpr int ring_pixels = demo_ring_tiles * tile_size;
constexpr int first_tile_pixel = 1; // the tile area's margin, left and top

// Writes the ring's square, magnified `scale` times, to `path`; false with why in `error`.
bool write_ring(BITMAP *screen, int scale, const char *path, std::string &error) {
  std::FILE *out = std::fopen(path, "wb");
  if (out == nullptr) {
    error = std::strerror(errno);
    return false;
  }
  const bool written = write_png(out, screen, first_tile_pixel, first_tile_pixel, ring_pixels,
                                 ring_pixels, scale, error);
  const bool closed = std::fclose(out) == 0;
  if (written && !closed)
    error = std::strerror(errno);
  return written && closed;
}

int fail(const std::string &why) {
  std::fprintf(stderr, "make_icon: %s\n", why.c_str());
  return 1;
}

} // namespace

int main(int argc, char **argv) {
  const int size = argc == 4 ? std::atoi(argv[2]) : 0;
  if (size <= 0 || size % ring_pixels != 0)
    return fail("usage: make_icon DEMO SIZE OUTPUT, SIZE a multiple of 32");
  if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0)
    return fail(std::string("Allegro did not start: ") + allegro_error);
  std::string error;
  std::unique_ptr<Image> demo = Image::open(argv[1], error);
  if (demo == nullptr)
    return fail(error);
  BITMAP *screen = create_logical_screen();
  if (screen == nullptr)
    return fail("no memory for the logical screen");
  const ViewState ring{.offset = demo_ring_offset,
                       .rows = demo_ring_tiles,
                       .cols = demo_ring_tiles,
                       .pitch = packed_pitch};
  draw_first_frame(screen, *demo, ring);
  const bool written = write_ring(screen, size / ring_pixels, argv[3], error);
  destroy_bitmap(screen);
  return written ? 0 : fail(std::string(argv[3]) + ": " + error);
}
END_OF_MAIN()
