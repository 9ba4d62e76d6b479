// Window, palette hardware and keyboard, through Allegro. Everything else draws on the
// logical screen this file hands out; under DOS that is the VGA screen itself.
#include "platform.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include <poll.h>

#include <allegro.h>

#include "viewer.h"

namespace {

std::atomic<bool> close_requested{false};
std::atomic<int> caught_signal{0};

// Runs on the library's event thread: only set a flag, the loop does the rest.
void on_close_button() {
  close_requested = true;
}

// Runs in whatever thread the signal lands on: only note it, the loop does the rest.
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

BITMAP *logical_screen = nullptr;
int factor = 1;

} // namespace

int magnification(int desktop_width, int desktop_height) {
  if (desktop_width <= 0 || desktop_height <= 0)
    return 1;
  const int across = 3 * desktop_width / (4 * screen_width);
  const int down = 3 * desktop_height / (4 * screen_height);
  return std::max(1, std::min(across, down));
}

namespace {

bool start_platform(const char *title, std::string &error) {
  if (allegro_init() != 0) {
    error = setup_error("Allegro did not start (no X display?)");
    return false;
  }
  if (install_keyboard() != 0) {
    error = setup_error("no keyboard");
    return false;
  }
  set_window_title(title);
  catch_ending_signals();
  return true;
}

int desktop_magnification() {
  int width = 0, height = 0;
  return get_desktop_resolution(&width, &height) == 0 ? magnification(width, height) : 1;
}

} // namespace

BITMAP *open_allegro_window(const RGB *palette, int factor, std::string &error);

bool open_window(const std::string &title, std::string &error) {
  PALETTE palette;
  build_palette(palette);
  return start_platform(title.c_str(), error) &&
         open_allegro_window(palette, desktop_magnification(), error) != nullptr;
}

void set_title(const std::string &title) {
  set_window_title(title.c_str());
}

#ifdef ALLEGRO_DOS

BITMAP *open_allegro_window(const RGB *palette, int, std::string &error) {
  if (set_gfx_mode(GFX_VGA, screen_width, screen_height, 0, 0) != 0) {
    error = setup_error("no 320x200 VGA mode");
    return nullptr;
  }
  set_palette(palette);
  return screen;
}

void show(BITMAP *) {} // the logical screen is the visible one

#else

// The window is 32-bit, and show() applies the palette while it magnifies: on the usual
// 24- and 32-bit desktops the library then copies the frame as it is, with no conversion of
// its own. Each entry is the colour the library itself gives a 6-bit palette entry.
std::array<std::uint32_t, PAL_SIZE> window_colour{};
BITMAP *magnified = nullptr;

BITMAP *open_allegro_window(const RGB *palette, int new_factor, std::string &error) {
  const int width = screen_width * new_factor, height = screen_height * new_factor;
  set_color_depth(32);
  if (set_gfx_mode(GFX_AUTODETECT_WINDOWED, width, height, 0, 0) != 0) {
    error = setup_error("no window of that size");
    return nullptr;
  }
  factor = new_factor;
  for (int i = 0; i < PAL_SIZE; ++i)
    window_colour[i] = static_cast<std::uint32_t>(makecol32(
        _rgb_scale_6[palette[i].r], _rgb_scale_6[palette[i].g], _rgb_scale_6[palette[i].b]));
  set_close_button_callback(on_close_button);
  if (magnified != nullptr)
    destroy_bitmap(magnified);
  magnified = create_bitmap_ex(32, width, height);
  if (logical_screen == nullptr)
    logical_screen = create_bitmap_ex(8, screen_width, screen_height);
  if (logical_screen == nullptr || magnified == nullptr) {
    error = "no memory for the logical screen";
    return nullptr;
  }
  clear_to_color(logical_screen, 0);
  return logical_screen;
}

// Each logical pixel becomes a factor x factor block of its palette colour; the first window
// row of a block is built pixel by pixel, the others are copies of it.
void show(BITMAP *logical) {
  const std::size_t window_row_bytes = sizeof(std::uint32_t) * screen_width * factor;
  for (int y = 0; y < screen_height; ++y) {
    const unsigned char *from = logical->line[y];
    auto *to = reinterpret_cast<std::uint32_t *>(magnified->line[y * factor]);
    for (int x = 0; x < screen_width; ++x)
      to = std::fill_n(to, factor, window_colour[from[x]]);
    for (int copy = 1; copy < factor; ++copy)
      std::memcpy(magnified->line[y * factor + copy], magnified->line[y * factor],
                  window_row_bytes);
  }
  blit(magnified, screen, 0, 0, 0, 0, magnified->w, magnified->h);
}

#endif

namespace {

// A millisecond's sleep between looks at the key buffer. Allegro's rest() does not sleep on
// X11: it makes thousands of short selects a second, a fifth of a core for an idle viewer.
void nap() {
#ifdef ALLEGRO_DOS
  rest(1);
#else
  const timespec millisecond{0, 1000000};
  nanosleep(&millisecond, nullptr);
#endif
}

} // namespace

Event wait_event(std::span<const WaitHandle> handles) {
  std::vector<pollfd> fds;
  for (WaitHandle fd : handles)
    fds.push_back({fd, POLLIN, 0});
  while (!keypressed()) {
    if (close_requested || caught_signal != 0)
      return {Event::quit};
    if (!fds.empty() && poll(fds.data(), fds.size(), 1) > 0)
      return {Event::ready};
    if (fds.empty())
      nap();
  }
  return {Event::key, readkey()};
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
