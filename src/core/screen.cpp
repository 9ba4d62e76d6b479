// The logical screen's palette, the colours it shows as, its magnification and the bitmap
// itself. Start with build_palette.
#include "screen.h"

#include <algorithm>
#include <cerrno>

#include <allegro.h>

void build_palette(RGB *palette) {
  for (int i = 0; i < PAL_SIZE; ++i)
    palette[i] = RGB{50, 0, 0, 0};
  // Runs after the loop that fills every entry, since it overwrites the first four. On the 6-bit
  // scale the greys are 0, 16, 32 and 48.
  for (int k = 0; k < 4; ++k) {
    const auto grey = static_cast<unsigned char>(16 * k);
    palette[k] = RGB{grey, grey, grey, 0};
  }
}

const std::array<std::uint32_t, 256> &shown_colours() {
  // Worked out once, on the first call; the reference stays valid afterwards.
  static const auto colours = [] {
    PALETTE palette;
    build_palette(palette);
    // The library's own widening of a 6-bit component: the top bits repeated below.
    const auto widen = [](unsigned char c) { return static_cast<std::uint32_t>(c << 2 | c >> 4); };
    std::array<std::uint32_t, 256> rgb{};
    for (int i = 0; i < PAL_SIZE; ++i)
      rgb[i] = widen(palette[i].r) << 16 | widen(palette[i].g) << 8 | widen(palette[i].b);
    return rgb;
  }();
  return colours;
}

int magnification(int desktop_width, int desktop_height) {
  if (desktop_width <= 0 || desktop_height <= 0)
    return 1;
  // Multiplied before dividing, so that no fraction is lost early: a 1920 x 1080 desktop gives
  // 5760 / 1280 = 4 across and 3240 / 800 = 4 down.
  const int across = 3 * desktop_width / (4 * screen_width);
  const int down = 3 * desktop_height / (4 * screen_height);
  return std::max(1, std::min(across, down));
}

Placement place_frame(int window_width, int window_height, int logical_width) {
  Placement placed;
  placed.factor =
      std::max(1, std::min(window_width / logical_width, window_height / screen_height));
  // A window smaller than the frame would give a negative margin; held at 0, the frame keeps its
  // top left corner in view.
  placed.left = std::max(0, (window_width - logical_width * placed.factor) / 2);
  placed.top = std::max(0, (window_height - screen_height * placed.factor) / 2);
  return placed;
}

void start_drawing_library() {
  // errno is per thread, so this points at the calling thread's.
  allegro_errno = &errno;
  system_driver = &system_none;
}

BITMAP *create_logical_screen() {
  BITMAP *screen = create_bitmap_ex(8, screen_width, screen_height);
  // A new bitmap's pixels are not initialised. The caller owns the bitmap.
  if (screen != nullptr)
    clear_to_color(screen, 0);
  return screen;
}
