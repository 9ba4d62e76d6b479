// The DOS platform through Allegro: the 320 x 200 VGA mode with the viewer's palette, the
// keyboard and the ending signals. A DOS build compiles this file in place of
// platform_x11.cpp; start with open_window.
#include "platform.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>

#include <allegro.h>

#include "viewer.h"

namespace {

std::atomic<int> caught_signal{0};

// Only note it: the loop does the rest.
void on_signal(int number) {
  caught_signal = number;
}

// In place of the library's own handlers, which print and, for SIGINT, crash.
void catch_ending_signals() {
  struct sigaction action {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  for (int number : {SIGINT, SIGTERM, SIGHUP})
    sigaction(number, &action, nullptr);
}

std::string setup_error(const char *plain_reason) {
  return allegro_error[0] != '\0' ? allegro_error : plain_reason;
}

} // namespace

// The library was started without a system for the logical screen alone; the screen and
// the keyboard need the DOS one. Memory bitmaps outlive the restart.
bool open_window(const std::string &, std::string &error) {
  allegro_exit();
  if (install_allegro(SYSTEM_AUTODETECT, &errno, std::atexit) != 0) {
    error = setup_error("Allegro did not start");
    return false;
  }
  if (install_keyboard() != 0) {
    error = setup_error("no keyboard");
    return false;
  }
  if (set_gfx_mode(GFX_VGA, screen_width, screen_height, 0, 0) != 0) {
    error = setup_error("no 320x200 VGA mode");
    return false;
  }
  PALETTE palette;
  build_palette(palette);
  set_palette(palette);
  catch_ending_signals();
  return true;
}

void show(BITMAP *logical) {
  blit(logical, screen, 0, 0, 0, 0, screen_width, screen_height);
}

void set_title(const std::string &) {} // a full screen has no title

// A millisecond's rest between looks at the key buffer.
Event wait_event(std::span<const WaitHandle>) {
  while (!keypressed()) {
    if (caught_signal != 0)
      return {Event::quit};
    rest(1);
  }
  return {Event::key, readkey() & 0xff};
}

int ending_signal() {
  return caught_signal;
}

void end_by_signal(int number) {
  allegro_exit();
  signal(number, SIG_DFL);
  raise(number);
  std::_Exit(128 + number); // not reached: the default action of these signals ends us
}
