// End-to-end helpers: a private Xvfb server, the real tileview started on it, real key
// events through XTest, and the window's pixels read back. Start with XServer and Viewer.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <X11/Xlib.h>

using Clock = std::chrono::steady_clock;
constexpr std::chrono::seconds deadline{15};

// A private Xvfb on a free display number (chosen by Xvfb itself through -displayfd),
// with a 24-bit screen of the given size, and one connection to it. Ends with the object.
class XServer {
public:
  XServer(int width, int height);
  ~XServer();
  XServer(const XServer &) = delete;
  XServer &operator=(const XServer &) = delete;

  const std::string &name() const { return name_; } // ":N", for DISPLAY
  Display *connection() const { return display_; }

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
  // The exit status once it has ended, or nullopt at the deadline. Signals read as 128 + N.
  std::optional<int> wait_exit();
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
struct ViewerWindow {
  Window id = 0;
  int factor = 0;
  int x = 0, y = 0; // where the logical screen starts: past the frame a window draws itself
};
std::optional<ViewerWindow> wait_for_window(Display *display, Process &viewer);

// The name the window shows in its title bar.
std::string window_title(Display *display, const ViewerWindow &window);

// What the window shows, brought back to 320 x 200 palette indices: each logical pixel is
// the N x N block it became; a block that is not one palette colour reads as -1.
std::vector<int> read_frame(Display *display, const ViewerWindow &window);

// Polls the window until it shows `frame` (320 x 200 indices) or the deadline passes.
// Empty on success, otherwise the first difference in the last frame read.
std::string wait_for_frame(Display *display, const ViewerWindow &window,
                           const std::vector<int> &frame);

// Presses and releases one key, with Shift for upper-case letters. `keysym` is an X keysym.
void press_key(Display *display, const ViewerWindow &window, unsigned long keysym,
               bool shift = false);
// The key that types `c` (letters, digits, space), Shift included where needed.
void type_char(Display *display, const ViewerWindow &window, char c);

// What a window manager sends when the user clicks the close button.
void send_close_request(Display *display, const ViewerWindow &window);
