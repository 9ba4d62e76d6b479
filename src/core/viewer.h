// The viewer's own loop, its status line and its title, kept apart from the
// window so that a test or a fuzzer can run whole sessions on a memory bitmap. Start with
// run_viewer.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "events.h"
#include "redraw_source.h"
#include "screen.h"
#include "view_state.h"

struct BITMAP;

// "OFFSET - END": the first byte of the page and one past its last, in plain decimal.
std::string status_text(const ViewState &view);

// Prints status_text at the status row. The row is not cleared first, so characters
// beyond a shorter text keep what a longer one left there.
void draw_status(BITMAP *screen, const ViewState &view);

// An image position in hex as the title and the command line write it: "0x1a4f", "-0x10".
std::string signed_hex(std::int64_t position);

// "tileview - NAME - ROWSxCOLS", NAME as shown_title shows it, with " - 0xBYTE" when logical
// pixel x, y shows a tile pixel.
std::string window_title(const std::string &name, const ViewState &view, int x, int y);

// What the loop shows frames on and waits through: the window, or a test's stand-in.
class Frontend {
public:
  virtual ~Frontend() = default;
  virtual void show(BITMAP *screen) = 0;
  virtual void set_title(const std::string &title) = 0;
  virtual Event wait(std::span<const WaitHandle> handles) = 0;
  // The window's magnification now.
  virtual int factor() const { return 1; }
  // The window's magnification when it shows the map's column beside the frame, else 0.
  virtual int map_factor() const { return 0; }
  // The column's pixels (map_column.h) beside the frame, at once.
  virtual void show_map(const std::vector<std::uint8_t> &) {}
  // The window fills its monitor, or goes back to the size it had.
  virtual void toggle_fullscreen() {}
};

class Image;
class MapWorker;
struct Session;

// What shows a file dropped on the window in the session's place (shown_file.h).
class FileSwitch {
public:
  virtual ~FileSwitch() = default;
  // The session shows `path` from the view it has, with its title, watch and map following:
  // true. False, the session unchanged and the cause said, when the file cannot be shown.
  virtual bool switch_to(const std::string &path, Session &session) = 0;
};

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
  MapWorker *map = nullptr;            // the map beside the page, also among `sources`
  FileSwitch *files = nullptr;         // a dropped file's way in; none takes no drop
};

// Paints the tile area, then alternates drawing (status line, page) and waiting until Escape
// or the close button. A key redraws after its command; a source that asks redraws as a key
// with no command would; so does a click on the map, after moving the view, and a wheel step
// runs the key it stands for. A window resized draws the frame again, to be placed afresh;
// a double-click on the frame toggles full screen; a file dropped goes through `files`.
// Returns the view as it was at the end.
ViewState run_viewer(Session &session);
