// Window, palette hardware and keyboard, through Allegro. Everything else draws on the
// logical screen this file hands out; under DOS that is the VGA screen itself.
#include "display.h"

#include <algorithm>
#include <atomic>

#include <allegro.h>

#include "commands.h"
#include "viewer.h"

namespace {

// Set on one thread and polled on another by show_and_wait_key, hence atomic. Nothing resets it,
// so once set, a call that finds no key waiting returns escape_code.
std::atomic<bool> close_requested{false};

// Runs on the library's event thread: only set a flag, the loop does the rest.
void on_close_button() {
  close_requested = true;
}

// Call it straight after the failing step, while allegro_error still holds that step's text.
std::string setup_error(const char *plain_reason) {
  return allegro_error[0] != '\0' ? allegro_error : plain_reason;
}

int factor = 1;

} // namespace

int magnification(int desktop_width, int desktop_height) {
  if (desktop_width <= 0 || desktop_height <= 0)
    return 1;
  // The window may take three quarters of the desktop each way, and the tighter side decides: for
  // a 320x200 screen, 1366x768 gives 3 across and 2 down, so 2.
  const int across = 3 * desktop_width / (4 * screen_width);
  const int down = 3 * desktop_height / (4 * screen_height);
  return std::max(1, std::min(across, down));
}

BITMAP *open_display(const RGB *palette, const char *title, std::string &error) {
  if (allegro_init() != 0) {
    error = setup_error("Allegro did not start (no X display?)");
    return nullptr;
  }
  if (install_keyboard() != 0) {
    error = setup_error("no keyboard");
    return nullptr;
  }
  set_window_title(title);
#ifdef ALLEGRO_DOS
  if (set_gfx_mode(GFX_VGA, screen_width, screen_height, 0, 0) != 0) {
    error = setup_error("no 320x200 VGA mode");
    return nullptr;
  }
  set_palette(palette);
  return screen;
#else
  int width = 0, height = 0;
  // Zero sizes make magnification fall back to 1.
  if (get_desktop_resolution(&width, &height) != 0)
    width = height = 0;
  factor = magnification(width, height);
  // The depth must be chosen before set_gfx_mode, which creates the window's bitmap with it.
  set_color_depth(8);
  if (set_gfx_mode(GFX_AUTODETECT_WINDOWED, screen_width * factor, screen_height * factor, 0, 0) !=
      0) {
    error = setup_error("no window of that size");
    return nullptr;
  }
  set_palette(palette);
  set_close_button_callback(on_close_button);
  BITMAP *logical = create_bitmap_ex(8, screen_width, screen_height);
  if (logical == nullptr) {
    error = "no memory for the logical screen";
    return nullptr;
  }
  // A new bitmap's memory starts with undefined contents.
  clear_to_color(logical, 0);
  return logical;
#endif
}

int show_and_wait_key(BITMAP *logical) {
  // Under DOS both are the same bitmap, already showing the frame.
  if (logical != screen)
    stretch_blit(logical, screen, 0, 0, screen_width, screen_height, 0, 0, screen_width * factor,
                 screen_height * factor);
  while (!keypressed()) {
    if (close_requested)
      return escape_code;
    // Yields the processor between polls.
    rest(1);
  }
  return readkey();
}
