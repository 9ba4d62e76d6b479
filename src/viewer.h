// The viewer's own loop, its palette, its status line and its title, kept apart from the
// window so that a test or a fuzzer can run whole sessions on a memory bitmap. Start with
// run_viewer.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform.h"
#include "view_state.h"

struct BITMAP;
struct RGB;

constexpr int screen_width = 320;
constexpr int screen_height = 200;
constexpr int status_y = 191; // one 8-pixel text row, y 191..198
constexpr int status_text_colour = 255;
constexpr int status_back_colour = 0;

// The largest whole factor N with 320 N and 200 N within 3/4 of the desktop; 1 when the
// desktop size is unknown (zero or negative).
int magnification(int desktop_width, int desktop_height);

// The 256 entries: 0..3 four greys for the pixel values, every other entry one red.
void build_palette(RGB *palette);

// Each palette entry as the window and a PNG show it, 0xRRGGBB: the 6-bit components widened
// the way the library widens them (0x000000, 0x414141, 0x828282, 0xC3C3C3, red 0xCB0000).
const std::array<std::uint32_t, 256> &shown_colours();

// "OFFSET - END": the first byte of the page and one past its last, in plain decimal.
std::string status_text(const ViewState &view);

// Prints status_text at the status row. The row is not cleared first, so characters
// beyond a shorter text keep what a longer one left there.
void draw_status(BITMAP *screen, const ViewState &view);

// An image position in hex as the title and the command line write it: "0x1a4f", "-0x10".
std::string signed_hex(std::int64_t position);

// "tileview - NAME - ROWSxCOLS", with " - 0xBYTE" when logical pixel x, y shows a tile pixel.
std::string window_title(const std::string &name, const ViewState &view, int x, int y);

// What the loop shows frames on and waits through: the window, or a test's stand-in.
class Frontend {
public:
  virtual ~Frontend() = default;
  virtual void show(BITMAP *screen) = 0;
  virtual void set_title(const std::string &title) = 0;
  virtual Event wait(std::span<const WaitHandle> handles) = 0;
};

// Besides the window, something that can ask for the page to be drawn again: a stream that
// sends bytes, a watch on the image file.
class RedrawSource {
public:
  virtual ~RedrawSource() = default;
  // What the wait must also watch; empty when there is nothing (more) to wait for.
  virtual std::span<const WaitHandle> handles() const = 0;
  // Called after a wait that one of the handles ended; takes what is there without blocking.
  // True when the page `view` shows must be drawn again.
  virtual bool wants_redraw(const ViewState &view) = 0;
};

class Image;

// A logical screen as a session starts on it: 320 x 200, 8-bit, every pixel colour 0;
// nullptr when there is no memory for it.
BITMAP *create_logical_screen();

// The first frame of a session at `view` on a fresh logical screen: the tile area painted,
// then the status line and the page. The window opens on it; --png writes it.
void draw_first_frame(BITMAP *screen, Image &image, const ViewState &view);

struct Session {
  Image &image;
  BITMAP *screen;
  Frontend &frontend;
  std::string name;                    // the image as the title names it
  ViewState view;                      // where the session starts
  std::vector<RedrawSource *> sources; // the image, when it is a stream, and a file watch
  std::string title;                   // what the window is titled now; the loop keeps it
};

// Paints the tile area, then alternates drawing (status line, page) and waiting until Escape
// or the close button. A key redraws after its command; a source that asks redraws as a key
// with no command would. Returns the view as it was at the end.
ViewState run_viewer(Session &session);
