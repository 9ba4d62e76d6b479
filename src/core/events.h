// What ends the loop's one wait: a key, the close button or a signal, the pointer, or one of
// the handles it watches. The platforms deliver these; the loop and the redraw sources read
// them. It includes only the standard string, for a dropped file's name.
#pragma once

#include <string>

#ifdef _WIN32
using WaitHandle = void *; // a HANDLE: the wait ends when it is signalled
#else
using WaitHandle = int; // a descriptor: the wait ends when it is readable
#endif

constexpr int escape_code = 27; // Escape's key code; the loop quits on it

// What ended a wait.
struct Event {
  enum Kind {
    key,     // a key with `code`
    quit,    // Escape's equal: the close button, or an ending signal (see ending_signal)
    ready,   // one of the handles given to wait_event
    pointer, // the pointer moved to logical pixel `x`, `y`; -1, -1 when it left the window
    press,   // the left button went down at window pixel `window_x`, `window_y`
    drag,    // the pointer moved to `window_x`, `window_y` (maybe outside) with it held
    release, // the left button came up
    wheel,   // one step of the wheel: `code` 1 towards the user, -1 away; `modifiers`
    resized, // the window has a new size: the frame is placed afresh at the next show
    dropped, // a file was dropped on the window: `path`, UTF-8
  };
  Kind kind = quit;
  int code = 0; // key: the character's Latin-1 code, 0..255, 0 for a key without one;
                // press: 2 for the second press of a double-click, else 1
  int x = -1, y = -1;
  int window_x = -1, window_y = -1; // press and drag: in window pixels, the frame's at 0, 0
  unsigned modifiers = 0;           // wheel: modifier_shift, modifier_control
  std::string path{};               // dropped: the file's name
};

// The modifier keys held with a wheel step.
constexpr unsigned modifier_shift = 1;
constexpr unsigned modifier_control = 2;
