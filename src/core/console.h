// Where the program's words go: standard output and standard error as every system has them,
// and on Windows (windows/console_win32.cpp) a program started from Explorer too, which has
// no console to write to. Start with settle_console, called first thing in main.
#pragma once

#include <cstdio>
#include <string>

#ifdef _WIN32
// Lets go of a console that Windows made for this program alone (started from Explorer), so
// that none stays open over the window; a console shared with a shell is kept.
void settle_console();
// True when no shell started the program: no console but the one let go, and no redirection.
bool started_from_desktop();
// `text` (UTF-8) on standard error: through the wide console calls on a console, as bytes to
// a file or a pipe, in a message box when there is neither.
void put_error(const std::string &text);
// The same for standard output; false when it cannot be written.
bool put_output(const std::string &text);
// Standard output is a console: the one place a command to paste back belongs.
bool output_is_console();
// The system's file-open dialog; false when the user cancels it.
bool choose_image(std::string &path);
#else
#include <unistd.h>

inline void settle_console() {}
inline bool started_from_desktop() {
  return false;
}
inline void put_error(const std::string &text) {
  std::fputs(text.c_str(), stderr);
}
inline bool put_output(const std::string &text) {
  return std::fputs(text.c_str(), stdout) >= 0 && std::fflush(stdout) == 0;
}
inline bool output_is_console() {
  return isatty(STDOUT_FILENO) != 0;
}
inline bool choose_image(std::string &) {
  return false;
}
#endif
