// The viewer's own loop, its palette and its status line, kept apart from the window so that
// a test or a fuzzer can run whole sessions on a memory bitmap. Start with run_viewer.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

#include "view_state.h"

struct BITMAP;
struct RGB;

constexpr int screen_width = 320;
constexpr int screen_height = 200;
constexpr int status_y = 191; // one 8-pixel text row, y 191..198
constexpr int status_text_colour = 255;
constexpr int status_back_colour = 0;

// The 256 entries: 0..3 four greys for the pixel values, every other entry one red.
void build_palette(RGB *palette);

// "OFFSET - END": the first byte of the page and one past its last, in plain decimal.
std::string status_text(const ViewState &view);

// Prints status_text at the status row. The row is not cleared first, so characters
// beyond a shorter text keep what a longer one left there.
void draw_status(BITMAP *screen, const ViewState &view);

// Paints the tile area, then alternates drawing (status line, page) and waiting for one key
// until Escape. `wait_key` shows the finished frame and returns the next key value.
void run_viewer(std::FILE *image, BITMAP *screen, const std::function<int()> &wait_key);
