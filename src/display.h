// The platform: the only code that touches the window. It obtains a 320 x 200, 256-colour
// logical screen, shows it magnified in a window, and reads keys. Start with start_platform.
#pragma once

#include <string>

struct BITMAP;
struct RGB;

// The largest whole factor N with 320 N and 200 N within 3/4 of the desktop; 1 when the
// desktop size is unknown (zero or negative).
int magnification(int desktop_width, int desktop_height);

// Starts the library and the keyboard, and names the window to come. False with the cause
// in `error` when either cannot start.
bool start_platform(const char *title, std::string &error);

// magnification() of the desktop the library runs on.
int desktop_magnification();

// Opens the window at `factor` with `palette` (again, if one is open). Returns the logical
// screen, cleared to colour 0, or nullptr with the cause in `error`.
BITMAP *open_window(const RGB *palette, int factor, std::string &error);

// Copies the finished logical screen to the window, magnified, in one go.
void show(BITMAP *logical);

// Blocks for one key and returns its value. The window's close button reads as Escape, and
// so does SIGINT, SIGTERM or SIGHUP, which ending_signal() then names.
int wait_key();

// The signal that asked the viewer to end, or 0.
int ending_signal();

// Closes the window and ends the process by `number`, as if the signal had not been caught.
[[noreturn]] void end_by_signal(int number);
