// The logical screen: its size, the status row, the palette and the colours each entry shows
// as, and the whole-number magnification a window shows it at. The bottom room: the loop,
// the platforms and the PNG writer all build on it, and it includes nothing of theirs.
#pragma once

#include <array>
#include <cstdint>

struct BITMAP;
struct RGB;

constexpr int screen_width = 320;
constexpr int screen_height = 200;
constexpr int status_y = 191; // one 8-pixel text row, y 191..198
constexpr int status_text_colour = 255;
constexpr int status_back_colour = 0;

// The largest whole factor N with 320 N and 200 N within 3/4 of the desktop; 1 when the
// desktop size is unknown (zero or negative).
int magnification(int desktop_width, int desktop_height);

// Where the frame, `logical_width` logical pixels wide with whatever stands beside it, sits
// in a window of any size: at the largest whole factor that fits (1 when none does), centred,
// `left` and `top` window pixels in. The window around it is black.
struct Placement {
  int factor = 1;
  int left = 0, top = 0;
  bool operator==(const Placement &) const = default;
};
Placement place_frame(int window_width, int window_height, int logical_width);

// The 256 entries: 0..3 four greys for the pixel values, every other entry one red.
void build_palette(RGB *palette);

// Each palette entry as the window and a PNG show it, 0xRRGGBB: the 6-bit components widened
// the way the library widens them (0x000000, 0x414141, 0x828282, 0xC3C3C3, red 0xCB0000).
const std::array<std::uint32_t, 256> &shown_colours();

// A logical screen as a session starts on it: 320 x 200, 8-bit, every pixel colour 0;
// nullptr when there is no memory for it.
BITMAP *create_logical_screen();

// The library as the viewer uses it, before the first bitmap: memory bitmaps and its font,
// with the driver that does nothing. install_allegro would also look for its configuration
// and language files, probe the processor and register an exit handler, none of which a
// memory bitmap uses: some 170 KiB of resident pages at every start.
void start_drawing_library();
