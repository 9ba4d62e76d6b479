// The platform: the only code that touches the window. It obtains a 320 x 200, 256-colour
// logical screen, shows it magnified in a window, and reads keys. Start with open_display.
#pragma once

#include <string>

struct BITMAP;
struct RGB;

// The largest whole factor N with 320 N and 200 N within 3/4 of the desktop; 1 when the
// desktop size is unknown (zero or negative).
int magnification(int desktop_width, int desktop_height);

// Starts the library, the keyboard and the window with `palette` and `title`. Returns the logical
// screen, cleared to colour 0, or nullptr with the cause in `error`.
BITMAP *open_display(const RGB *palette, const char *title, std::string &error);

// Shows the finished logical screen in the window in one copy, then blocks for one key and
// returns its value. The window's close button reads as Escape.
int show_and_wait_key(BITMAP *logical);
