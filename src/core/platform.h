// The platform: the only code that touches a window, a key or a signal. Each system has a
// folder with one file behind this header (x11/platform_x11.cpp, windows/platform_win32.cpp).
// Start with open_window and wait_event.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "events.h"

struct BITMAP;

// Connects to the display and opens the window, titled `title` (UTF-8), at the desktop's
// magnification. False with the cause in `error` when it cannot.
bool open_window(const std::string &title, std::string &error);

// Called before open_window: whether the window has the map's column (map_column.h) at the
// right of the frame, and so is (320 + 16) N x 200 N, or is the frame alone, 320 N x 200 N.
void reserve_map_column(bool shown);

// Called before open_window: whether the window opens filling its monitor.
void start_fullscreen(bool fullscreen);

// The window fills its monitor, or goes back to the size it had before.
void toggle_fullscreen();

// The open window's magnification N: the largest whole factor at which the frame, and the
// column when reserved, fit the window as it is now (place_frame), at least 1. The window
// starts at the desktop's magnification; the user, a window manager or full screen may give
// it any size, and it reports each new size as an Event::resized. Window pixels in events
// count from the frame's top left corner.
int window_factor();

// The column's pixels, MapColour values, 16 N x 200 N row by row, shown beside the frame at
// once when they differ from those shown. Only with a column reserved.
void show_map(const std::uint8_t *pixels);

// Shows the finished 320 x 200 logical screen (8-bit, the viewer's palette) in the window:
// the frame alone, at once; the column beside it stays as it is.
void show(BITMAP *logical);

// Names the window anew (UTF-8).
void set_title(const std::string &title);

// Blocks until a key, the close button, an ending signal, pointer motion or a button, a new
// size, a file dropped on the window, or one of `handles`.
Event wait_event(std::span<const WaitHandle> handles);

// The signal (SIGINT, SIGTERM, SIGHUP) that asked the viewer to end, or 0.
int ending_signal();

// Closes the window and ends the process by `number`, as if the signal had not been caught.
[[noreturn]] void end_by_signal(int number);
