// End-to-end helpers: a private Xvfb server, the real tileview started on it, real key
// events through XTest, and the window's pixels read back. Start with XServer and Viewer.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <X11/Xlib.h>

using Clock = std::chrono::steady_clock;
constexpr std::chrono::seconds deadline{15};

// A private Xvfb on a free display number (chosen by Xvfb itself through -displayfd),
// with one screen of the given size and depth (8 is PseudoColor, 15 to 30 TrueColor), any
// further `options` (such as {"-extension", "MIT-SHM"}), and one connection to it. Ends with
// the object.
class XServer {
public:
  XServer(int width, int height, int depth = 24, const std::vector<std::string> &options = {});
  ~XServer();
  XServer(const XServer &) = delete;
  XServer &operator=(const XServer &) = delete;

  const std::string &name() const { return name_; } // ":N", for DISPLAY
  Display *connection() const { return display_; }

  // The server stops answering (SIGSTOP) and answers again (SIGCONT).
  void freeze();
  void thaw();
  // Closes the test's connection and kills the server, as a crash of it would.
  void kill_now();

private:
  pid_t pid_ = -1;
  std::string name_;
  Display *display_ = nullptr;
};

// One run of a program with DISPLAY set (or unset when `display` is empty), in `directory`,
// its standard output and standard error kept in files. Killed with the object if still running.
class Process {
public:
  // `input` becomes its standard input when not -1 (and is closed here); /dev/null otherwise.
  // `output` likewise becomes its standard output in place of the file that
  // standard_output reads.
  Process(const std::vector<std::string> &argv, const std::string &display,
          const std::string &directory = ".", int input = -1, int output = -1);
  ~Process();
  Process(const Process &) = delete;
  Process &operator=(const Process &) = delete;

  pid_t pid() const { return pid_; }
  // The exit status once it has ended, or nullopt after `within`. Signals read as 128 + N.
  std::optional<int> wait_exit(Clock::duration within = deadline);
  std::string standard_output() const;
  std::string standard_error() const;
  bool running();

private:
  pid_t pid_ = -1;
  std::optional<int> status_;
  std::string output_path_;
  std::string error_path_;
};

// The viewer's top-level window, once it is mapped with the size of a whole factor.
// The column of the map beside the frame, in logical pixels: the window is then
// (320 + 16) N wide.
constexpr int map_column_logical_width = 16;

struct ViewerWindow {
  Window id = 0;
  int factor = 0;
  int x = 0, y = 0; // where the logical screen starts: past the frame a window draws itself
  bool map = false; // the map's column is at the frame's right
};
std::optional<ViewerWindow> wait_for_window(Display *display, Process &viewer);

// The first viewable top-level window that `match` takes for the viewer's.
using WindowMatch = std::function<std::optional<ViewerWindow>(Window, const XWindowAttributes &)>;
std::optional<ViewerWindow> find_top_level(Display *display, const WindowMatch &match);

// True once the server has no top-level window left, false at the deadline.
bool wait_until_no_window(Display *display);

// The name the window shows in its title bar: its _NET_WM_NAME, UTF-8.
std::string window_title(Display *display, const ViewerWindow &window);

// A colour in the units the window's visual holds, each component 0 .. 2^bits - 1: the
// masks of a TrueColor visual, the significant bits of a colormap's entries otherwise.
struct HeldColour {
  unsigned long red, green, blue;
  bool operator==(const HeldColour &) const = default;
};
std::ostream &operator<<(std::ostream &out, const HeldColour &colour);

// Reads pixels of one window back through its visual: the masks, or the colormap
// (XQueryColors), never assuming a 24-bit layout.
class WindowColours {
public:
  WindowColours(Display *display, Window window);
  // The colour a pixel value stands for.
  HeldColour held(unsigned long pixel);
  // 0xRRGGBB as the visual holds it, to the nearest step.
  HeldColour reduced(unsigned long rgb) const;
  // The palette index that shows as this pixel (0..3, or 200 for the red), or -1.
  int palette_index(unsigned long pixel);

private:
  Display *display_;
  XWindowAttributes attributes_{};
  std::map<unsigned long, HeldColour> queried_;
};

// What the window shows, brought back to 320 x 200 palette indices: each logical pixel is
// the N x N block it became; a block that is not one palette colour reads as -1.
std::vector<int> read_frame(Display *display, const ViewerWindow &window);

// Polls the window until it shows `frame` (320 x 200 indices) or the deadline passes.
// Empty on success, otherwise the first difference in the last frame read.
std::string wait_for_frame(Display *display, const ViewerWindow &window,
                           const std::vector<int> &frame);

// Waits for `frames[0]`, then types each character of `typed` and waits for the frame after
// it, `frames[i + 1]`. Empty on success, otherwise where the first frame went wrong.
std::string type_and_follow(Display *display, const ViewerWindow &window, const std::string &typed,
                            const std::vector<std::vector<int>> &frames);

// A key code of the server's with no symbols at all, the highest; 0 when there is none.
unsigned free_keycode(Display *display);

// Presses and releases one key, with Shift for upper-case letters. `keysym` is an X keysym.
void press_key(Display *display, const ViewerWindow &window, unsigned long keysym,
               bool shift = false);
// The same for a key code, for keys the test maps itself.
void press_keycode(Display *display, const ViewerWindow &window, unsigned keycode,
                   bool shift = false);
// The key that types `c` (letters, digits, space), Shift included where needed.
void type_char(Display *display, const ViewerWindow &window, char c);

// Moves the pointer to window pixel x, y (outside the window too).
void move_pointer(Display *display, const ViewerWindow &window, int x, int y);

// Polls the title until it reads `wanted` or the deadline passes; the last title read.
std::string wait_for_title(Display *display, const ViewerWindow &window, const std::string &wanted);

// What a window manager sends when the user clicks the close button.
void send_close_request(Display *display, const ViewerWindow &window);

// A name as a file manager writes it in a text/uri-list: "file://" and each byte outside the
// unreserved ones as %XX.
std::string file_uri(const std::string &path);

// A drag from a client of its own onto `window` (XDND, version 5), dropped at window pixel
// x, y, offering `uri_list` as text/uri-list. True once the viewer has answered XdndFinished;
// `accepted` then holds whether it took the drop. False at the deadline.
bool drop_on_window(const std::string &display_name, const ViewerWindow &window,
                    const std::string &uri_list, bool &accepted, int x = 10, int y = 10);
