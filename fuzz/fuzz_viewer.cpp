// libFuzzer target: whole sessions of the viewer's loop on a memory bitmap, from an image and
// a key sequence taken from the input, held after every key against the independent model.
//
// Input: bytes 0..3 the starting offset (little-endian), byte 4 the number of keys (up to
// 32), then the keys, then the image file's contents.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <allegro.h>

#include "commands.h"
#include "model.h"
#include "tiles.h"
#include "viewer.h"

namespace {

constexpr int max_keys = 32;

[[noreturn]] void fault(const char *what, int x, int y, int wanted, int found) {
  std::fprintf(stderr, "%s at x %d, y %d: wanted %d, found %d\n", what, x, y, wanted, found);
  std::abort();
}

bool in_tile_area(int x, int y) {
  return x < tile_area_width && y < tile_area_height;
}
bool in_status_row(int x, int y) {
  return x < screen_width && y >= status_y && y < status_y + 8;
}

// What every frame must keep, then the frame itself against the model.
void check(BITMAP *screen, const ModelScreen &model) {
  for (int y = 0; y < screen_height; ++y)
    for (int x = 0; x < screen_width; ++x) {
      const int found = screen->line[y][x];
      if (!in_tile_area(x, y) && !in_status_row(x, y) && found != untouched)
        fault("written outside the tile area and the status row", x, y, untouched, found);
      if (in_tile_area(x, y) && found > 3 && found != tile_area_colour)
        fault("a colour that is no pixel value nor background", x, y, tile_area_colour, found);
      const int wanted = model.frame()[static_cast<std::size_t>(y * screen_width + x)];
      if (found != wanted)
        fault("the frame differs from the model", x, y, wanted, found);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 5 || !start_library_headless())
    return 0;
  std::uint32_t start = 0;
  std::memcpy(&start, data, 4);
  const std::size_t key_count = std::min<std::size_t>(data[4] % (max_keys + 1), size - 5);
  const std::uint8_t *keys = data + 5;
  std::vector<char> file(keys + key_count, data + size);
  std::FILE *image = fmemopen(file.data(), file.size(), "rb");
  BITMAP *screen = create_bitmap_ex(8, screen_width, screen_height);
  clear_to_color(screen, untouched);

  ViewState view;
  view.offset = static_cast<std::int32_t>(start);
  ModelScreen model(Bytes(reinterpret_cast<const unsigned char *>(file.data()),
                          reinterpret_cast<const unsigned char *>(file.data()) + file.size()),
                    view.offset, untouched);
  // The loop of run_viewer, from a starting offset of the input's choosing.
  qk_clear_all(screen);
  for (std::size_t next = 0;; ++next) {
    draw_status(screen, view);
    if (!view.quit)
      draw_page(screen, image, view);
    check(screen, model);
    if (view.quit || next == key_count)
      break;
    if (keys[next] == escape_code)
      view.quit = true;
    apply_key(view, keys[next], screen);
    model.press(keys[next]);
  }
  destroy_bitmap(screen);
  std::fclose(image);
  return 0;
}
