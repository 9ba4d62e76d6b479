// The platform: the only code that touches a window, a key or a signal. Each system has one
// file behind this header (platform_x11.cpp, ...). Start with open_window and wait_event.
#pragma once

#include <span>
#include <string>

struct BITMAP;

#ifdef _WIN32
using WaitHandle = void *; // a HANDLE: the wait ends when it is signalled
#else
using WaitHandle = int; // a descriptor: the wait ends when it is readable
#endif

// What ended a wait.
struct Event {
  enum Kind {
    key,     // a key with `code`
    quit,    // Escape's equal: the close button, or an ending signal (see ending_signal)
    ready,   // one of the handles given to wait_event
    pointer, // the pointer moved to logical pixel `x`, `y`; -1, -1 when it left the window
  };
  Kind kind = quit;
  int code = 0; // key: the character's Latin-1 code, 0..255, 0 for a key without one
  int x = -1, y = -1;
};

// Connects to the display and opens the window, titled `title` (UTF-8), at the desktop's
// magnification. False with the cause in `error` when it cannot.
bool open_window(const std::string &title, std::string &error);

// Shows the finished 320 x 200 logical screen (8-bit, the viewer's palette) in the window.
void show(BITMAP *logical);

// Names the window anew (UTF-8).
void set_title(const std::string &title);

// Blocks until a key, the close button, an ending signal, pointer motion, or one of `handles`.
Event wait_event(std::span<const WaitHandle> handles);

// The signal (SIGINT, SIGTERM, SIGHUP) that asked the viewer to end, or 0.
int ending_signal();

// Closes the window and ends the process by `number`, as if the signal had not been caught.
[[noreturn]] void end_by_signal(int number);
