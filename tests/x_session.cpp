// End-to-end helpers: see x_session.h.
#include "x_session.h"

#include <cctype>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs a viewer on a private X server, feeds it fake input and checks what it draws. XServer forks
// Xvfb and opens a connection, Process forks the program under test, and wait_for_window finds the
// window that the later helpers take. Input goes through XTest or client messages, which only tell
// the server; the effect is then looked for by polling the pixels or the title until a shared
// deadline. Pixels pass through read_frame and WindowColours to become palette indices. The X
// error handler set by XServer holds for the whole test process, so failed requests show up only
// in return values.
constexpr int logical_width = 320;
constexpr int logical_height = 200;

void pause_briefly() {
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// In a forked child: runs `argv`, which ends when the test program does, however it ends.
[[noreturn]] void exec_or_die(const std::vector<std::string> &argv) {
  // The setting survives the exec, so the child dies even when the test crashes and no destructor
  // runs. Linux ties it to the thread that forked: a child started from a short-lived thread ends
  // with that thread.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  std::vector<char *> args;
  for (const std::string &arg : argv)
    args.push_back(const_cast<char *>(arg.c_str()));
  // execvp finds the end of the arguments by this null pointer.
  args.push_back(nullptr);
  execvp(args[0], args.data());
  // Reached only when execvp fails. _exit skips the exit handlers and the stdio buffers copied
  // from the parent, which exit would run and write a second time.
  _exit(127);
}

// Every entry from 4 to 255 is the same red, so the frame holds 200 for all of them.
int as_shown(int index) {
  // Wanted frames hold raw indices while palette_index reports 200 for the red, so wanted 4 and
  // 255 both become 200, and 3 stays 3.
  return index >= 4 ? 200 : index;
}

} // namespace

XServer::XServer(int width, int height, int depth, const std::vector<std::string> &options) {
  int fds[2];
  if (pipe(fds) != 0)
    return;
  pid_ = fork();
  if (pid_ == 0) {
    // The write end stays open across the exec, under the number passed after -displayfd.
    close(fds[0]);
    const int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, 0);
    dup2(devnull, 1);
    dup2(devnull, 2);
    std::vector<std::string> argv{"Xvfb",
                                  "-displayfd",
                                  std::to_string(fds[1]),
                                  "-noreset",
                                  "-nolisten",
                                  "tcp",
                                  "-screen",
                                  "0",
                                  std::to_string(width) + "x" + std::to_string(height) + "x" +
                                      std::to_string(depth)};
    argv.insert(argv.end(), options.begin(), options.end());
    exec_or_die(argv);
  }
  // With the parent's copy closed, a server that dies before it reports a number ends the read
  // below with end of file; otherwise that read would block forever.
  close(fds[1]);
  std::string number;
  char c;
  // Xvfb writes its display number and a newline once it is ready, so this read is also the wait
  // for its start: "7\n" gives the name ":7".
  while (read(fds[0], &c, 1) == 1 && c != '\n')
    number += c;
  close(fds[0]);
  // No number means that the server did not start. The name stays empty and the connection null,
  // but pid_ is kept so that the destructor still collects the child.
  if (number.empty())
    return;
  name_ = ":" + number;
  display_ = XOpenDisplay(name_.c_str());
  // A window that goes away between a look and a read is no reason to end the test program.
  XSetErrorHandler([](Display *, XErrorEvent *) { return 0; });
}

// Xvfb can miss a SIGTERM that comes while it is busy (with a client closing, say) and then
// sleep until the next event, so the signal is repeated until it ends, and SIGKILL at the
// deadline.
XServer::~XServer() {
  // A stopped server would neither answer the round trip in XCloseDisplay nor act on SIGTERM, so
  // it has to run again first.
  thaw();
  if (display_ != nullptr)
    XCloseDisplay(display_);
  if (pid_ <= 0)
    return;
  bool ended = false;
  // 40 attempts of 50 ms each give the server about 2 seconds to end by itself.
  for (int attempt = 0; attempt < 40 && !ended; ++attempt) {
    kill(pid_, SIGTERM);
    const auto until = Clock::now() + std::chrono::milliseconds(50);
    // The assignment in the condition records whether waitpid has collected the child; after that
    // the pid must not be signalled again, as the system may reuse it.
    while (!(ended = waitpid(pid_, nullptr, WNOHANG) == pid_) && Clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (!ended) {
    kill(pid_, SIGKILL);
    // SIGKILL cannot be caught, so a blocking wait is enough to leave no zombie.
    waitpid(pid_, nullptr, 0);
  }
}

// Stops the process but leaves its sockets open: clients see a server that is silent, not one that
// is gone. Calls on the test's own connection that need a reply block until thaw.
void XServer::freeze() {
  if (pid_ > 0)
    kill(pid_, SIGSTOP);
}

void XServer::thaw() {
  if (pid_ > 0)
    kill(pid_, SIGCONT);
}

void XServer::kill_now() {
  if (display_ != nullptr)
    XCloseDisplay(display_);
  // Null here and -1 in pid_ below make the destructor skip work already done. The pid_ > 0 tests
  // matter too, since kill with -1 would signal every process the user may signal.
  display_ = nullptr;
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  pid_ = -1;
}

// The two files are created before the fork, so the child inherits open descriptors and the parent
// knows the paths. The environment and directory change only in the child, leaving the test
// program's own untouched.
Process::Process(const std::vector<std::string> &argv, const std::string &display,
                 const std::string &directory, int input, int output) {
  char output_name[] = "/tmp/tileview-stdout-XXXXXX";
  char error_name[] = "/tmp/tileview-stderr-XXXXXX";
  const int output_fd = mkstemp(output_name);
  const int error_fd = mkstemp(error_name);
  // mkstemp has replaced the X's in the arrays by now, so these are the real names.
  output_path_ = output_name;
  error_path_ = error_name;
  pid_ = fork();
  if (pid_ == 0) {
    if (display.empty())
      unsetenv("DISPLAY");
    else
      setenv("DISPLAY", display.c_str(), 1);
    // Comes before the exec, so a relative program path containing a slash is resolved from
    // `directory`. Status 126 tells this failure from 127, a failed exec.
    if (chdir(directory.c_str()) != 0)
      _exit(126);
    const int devnull = open("/dev/null", O_RDWR);
    dup2(input >= 0 ? input : devnull, 0);
    dup2(output >= 0 ? output : output_fd, 1);
    dup2(error_fd, 2);
    exec_or_die(argv);
  }
  close(output_fd);
  close(error_fd);
  // The child has its own copies. If the parent kept a pipe's write end open, whoever reads the
  // other end would not see end of file when the child exits.
  if (input >= 0)
    close(input);
  if (output >= 0)
    close(output);
}

// running() collects a child that has already ended, so the kill goes only to one that has not
// been waited for.
Process::~Process() {
  if (running()) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  unlink(output_path_.c_str());
  unlink(error_path_.c_str());
}

// More than a query: the call that finds the child ended also collects it and stores status_.
// Later calls stop at status_, because a pid can be waited for only once.
bool Process::running() {
  if (status_ || pid_ <= 0)
    return false;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) != pid_)
    return true;
  // A child killed by SIGKILL, signal 9, reads as 137.
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return false;
}

std::optional<int> Process::wait_exit(Clock::duration within) {
  const auto until = Clock::now() + within;
  // running() comes first, so the status is looked up at least once even when `within` is zero. At
  // the timeout the process is left running.
  while (running() && Clock::now() < until)
    pause_briefly();
  return status_;
}

namespace {

// Reads what the file holds at this moment, so the output of a program still running may be
// partial. A file that cannot be opened gives an empty string.
std::string contents(const std::string &path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

} // namespace

std::string Process::standard_output() const {
  return contents(output_path_);
}

std::string Process::standard_error() const {
  return contents(error_path_);
}

std::string window_title(Display *display, const ViewerWindow &window) {
  const Atom name = XInternAtom(display, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char *value = nullptr;
  // The length counts 32-bit units, so at most 4096 bytes of the title are read. A property that
  // does not exist leaves `value` null.
  if (XGetWindowProperty(display, window.id, name, 0, 1024, False, utf8, &type, &format, &count,
                         &after, &value) != Success ||
      value == nullptr)
    return "";
  // The count is used only for a UTF8_STRING property; one of another type reads as an empty
  // title.
  const std::string title(reinterpret_cast<const char *>(value), type == utf8 ? count : 0);
  XFree(value);
  return title;
}

std::optional<ViewerWindow> find_top_level(Display *display, const WindowMatch &match) {
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  // Looks only at direct children of the root. A window manager that puts windows inside frames of
  // its own would make `match` see the frames.
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
    return std::nullopt;
  std::optional<ViewerWindow> found;
  for (unsigned i = 0; i < count && !found; ++i) {
    XWindowAttributes attributes;
    // A window destroyed since XQueryTree makes this call return 0 and is passed over.
    if (XGetWindowAttributes(display, children[i], &attributes) &&
        attributes.map_state == IsViewable)
      found = match(children[i], attributes);
  }
  if (children != nullptr)
    XFree(children);
  return found;
}

namespace {

// The viewer's own window: 320 N x 200 N, or (320 + 16) N x 200 N with the map, with nothing
// drawn around it.
std::optional<ViewerWindow> find_window(Display *display) {
  return find_top_level(display, [](Window id, const XWindowAttributes &attributes) {
    // The division rounds down, so the height is checked again below. 672 x 400 gives factor 2 and
    // the map, as 2 * 336 = 672; a height of 450 also gives 2 but fails, as 2 * 200 is not 450.
    const int factor = attributes.height / logical_height;
    const bool plain = attributes.width == factor * logical_width;
    const bool map = attributes.width == factor * (logical_width + map_column_logical_width);
    return factor >= 1 && attributes.height == factor * logical_height && (plain || map)
               ? std::optional<ViewerWindow>(ViewerWindow{id, factor, 0, 0, map})
               : std::nullopt;
  });
}

} // namespace

bool wait_until_no_window(Display *display) {
  const auto until = Clock::now() + deadline;
  for (;;) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count);
    if (children != nullptr)
      XFree(children);
    if (count == 0)
      return true;
    if (Clock::now() >= until)
      return false;
    pause_briefly();
  }
}

std::optional<ViewerWindow> wait_for_window(Display *display, Process &viewer) {
  const auto until = Clock::now() + deadline;
  // A viewer that has exited ends the wait at once instead of using up the deadline.
  while (viewer.running() && Clock::now() < until) {
    if (auto window = find_window(display))
      return window;
    pause_briefly();
  }
  return std::nullopt;
}

std::ostream &operator<<(std::ostream &out, const HeldColour &colour) {
  return out << "(" << colour.red << ", " << colour.green << ", " << colour.blue << ")";
}

namespace {

// A component 0..255 in `bits`, to the nearest step.
unsigned long nearest_step(unsigned long component, int bits) {
  const unsigned long top = (1ul << bits) - 1;
  // Adding 127 rounds to the nearest step instead of down: 65 in 5 bits is (65 * 31 + 127) / 255 =
  // 8, where plain division gives 7.
  return (component * top + 127) / 255;
}

int mask_bits(unsigned long mask) {
  return __builtin_popcountl(mask);
}

unsigned long in_mask(unsigned long pixel, unsigned long mask) {
  // Shifts the component down to bit 0: pixel 0x414141 with mask 0xFF00 gives 0x41. The mask must
  // not be zero, for which __builtin_ctzl is undefined.
  return (pixel & mask) >> __builtin_ctzl(mask);
}

} // namespace

// The visual and colormap are taken once here, and colormap answers are kept in queried_. An
// object therefore does not notice later colormap changes; make a new one for each look at the
// window.
WindowColours::WindowColours(Display *display, Window window) : display_(display) {
  XGetWindowAttributes(display, window, &attributes_);
}

HeldColour WindowColours::held(unsigned long pixel) {
  const Visual *visual = attributes_.visual;
  // A TrueColor pixel carries its components itself, so no question to the server is needed.
  if (visual->c_class == TrueColor)
    return {in_mask(pixel, visual->red_mask), in_mask(pixel, visual->green_mask),
            in_mask(pixel, visual->blue_mask)};
  const auto known = queried_.find(pixel);
  if (known != queried_.end())
    return known->second;
  XColor colour{};
  colour.pixel = pixel;
  XQueryColors(display_, attributes_.colormap, &colour, 1);
  // XQueryColors gives 16-bit components, of which the top bits_per_rgb are kept. With 6 bits,
  // 0x4141 >> 10 is 16, the same step that reduced() gives for 0x41.
  const int drop = 16 - visual->bits_per_rgb;
  const HeldColour found{static_cast<unsigned long>(colour.red >> drop),
                         static_cast<unsigned long>(colour.green >> drop),
                         static_cast<unsigned long>(colour.blue >> drop)};
  return queried_[pixel] = found;
}

HeldColour WindowColours::reduced(unsigned long rgb) const {
  const Visual *visual = attributes_.visual;
  const bool masks = visual->c_class == TrueColor;
  const int bits = visual->bits_per_rgb;
  return {nearest_step(rgb >> 16 & 0xFF, masks ? mask_bits(visual->red_mask) : bits),
          nearest_step(rgb >> 8 & 0xFF, masks ? mask_bits(visual->green_mask) : bits),
          nearest_step(rgb & 0xFF, masks ? mask_bits(visual->blue_mask) : bits)};
}

int WindowColours::palette_index(unsigned long pixel) {
  // The palette as shown: four greys and one red for every other entry.
  static const std::pair<unsigned long, int> shown[] = {
      {0x000000, 0}, {0x414141, 1}, {0x828282, 2}, {0xC3C3C3, 3}, {0xCB0000, 200}};
  // Both sides are compared in the visual's own units, since a shallow visual cannot give back the
  // full 8-bit components.
  const HeldColour colour = held(pixel);
  for (const auto &[rgb, index] : shown)
    if (reduced(rgb) == colour)
      return index;
  return -1;
}

std::vector<int> read_frame(Display *display, const ViewerWindow &window) {
  const int n = window.factor;
  // Starts as -1 throughout, so when XGetImage fails the result matches no frame of real indices.
  std::vector<int> frame(logical_width * logical_height, -1);
  XImage *image = XGetImage(display, window.id, window.x, window.y, logical_width * n,
                            logical_height * n, AllPlanes, ZPixmap);
  if (image == nullptr)
    return frame;
  WindowColours colours(display, window.id);
  // Remembers the index of each pixel value within this one frame, so the palette search runs once
  // per distinct value and not for all 64000 blocks.
  std::map<unsigned long, int> index_of;
  for (int y = 0; y < logical_height; ++y)
    for (int x = 0; x < logical_width; ++x) {
      // With n = 2, logical pixel (3, 1) is the block of window pixels 6..7 by 2..3 and lands in
      // frame[323]. Its top left pixel is the reference for the rest of the block.
      const unsigned long first = XGetPixel(image, x * n, y * n);
      bool uniform = true;
      for (int dy = 0; dy < n && uniform; ++dy)
        for (int dx = 0; dx < n && uniform; ++dx)
          uniform = XGetPixel(image, x * n + dx, y * n + dy) == first;
      auto known = index_of.find(first);
      if (known == index_of.end())
        known = index_of.emplace(first, colours.palette_index(first)).first;
      frame[y * logical_width + x] = uniform ? known->second : -1;
    }
  XDestroyImage(image);
  return frame;
}

std::string wait_for_frame(Display *display, const ViewerWindow &window,
                           const std::vector<int> &frame) {
  // `frame` must hold 64000 entries, as the comparison does not check its size. The window is read
  // at least once, and the difference is built anew on each pass, so an early mismatch while the
  // viewer is still drawing does no harm.
  const auto until = Clock::now() + deadline;
  for (;;) {
    const std::vector<int> shown = read_frame(display, window);
    std::string difference;
    for (int i = 0; i < logical_width * logical_height && difference.empty(); ++i)
      if (shown[i] != as_shown(frame[i]))
        difference = "x " + std::to_string(i % logical_width) + ", y " +
                     std::to_string(i / logical_width) + ": wanted " +
                     std::to_string(as_shown(frame[i])) + ", found " + std::to_string(shown[i]);
    if (difference.empty() || Clock::now() >= until)
      return difference;
    pause_briefly();
  }
}

unsigned free_keycode(Display *display) {
  int first = 0, last = 0, per_code = 0;
  XDisplayKeycodes(display, &first, &last);
  KeySym *map =
      XGetKeyboardMapping(display, static_cast<KeyCode>(first), last - first + 1, &per_code);
  unsigned found = 0;
  // Zero can stand for "none" because X key codes start at 8.
  for (int code = last; code >= first && found == 0; --code) {
    bool empty = true;
    for (int k = 0; k < per_code; ++k)
      empty = empty && map[(code - first) * per_code + k] == NoSymbol;
    if (empty)
      found = static_cast<unsigned>(code);
  }
  XFree(map);
  return found;
}

void press_keycode(Display *display, const ViewerWindow &window, unsigned keycode, bool shift) {
  // XTest key events go to the window with the focus, as those of a real keyboard do, so the focus
  // is set before the first of them.
  XSetInputFocus(display, window.id, RevertToPointerRoot, CurrentTime);
  const KeyCode shift_code = XKeysymToKeycode(display, XK_Shift_L);
  if (shift)
    XTestFakeKeyEvent(display, shift_code, True, CurrentTime);
  XTestFakeKeyEvent(display, keycode, True, CurrentTime);
  XTestFakeKeyEvent(display, keycode, False, CurrentTime);
  if (shift)
    XTestFakeKeyEvent(display, shift_code, False, CurrentTime);
  // On return the server has handled the events, but the viewer may not have; callers have to wait
  // for the visible effect.
  XSync(display, False);
}

void press_key(Display *display, const ViewerWindow &window, unsigned long keysym, bool shift) {
  // Only the key is looked up, not the shift level at which it gives `keysym`, so the caller must
  // pass `shift` to match.
  press_keycode(display, window, XKeysymToKeycode(display, keysym), shift);
}

void type_char(Display *display, const ViewerWindow &window, char c) {
  // The casts matter: std::isupper and std::tolower are undefined for a negative char.
  const bool upper = std::isupper(static_cast<unsigned char>(c));
  const unsigned long keysym =
      c == ' ' ? XK_space : static_cast<unsigned long>(std::tolower(static_cast<unsigned char>(c)));
  press_key(display, window, keysym, upper);
}

void move_pointer(Display *display, const ViewerWindow &window, int x, int y) {
  int root_x = 0, root_y = 0;
  Window child = 0;
  // XTest takes screen coordinates: for a window at (100, 50), window pixel (10, 10) becomes (110,
  // 60).
  XTranslateCoordinates(display, window.id, DefaultRootWindow(display), x, y, &root_x, &root_y,
                        &child);
  XTestFakeMotionEvent(display, DefaultScreen(display), root_x, root_y, CurrentTime);
  XSync(display, False);
}

std::string wait_for_title(Display *display, const ViewerWindow &window,
                           const std::string &wanted) {
  const auto until = Clock::now() + deadline;
  for (;;) {
    const std::string title = window_title(display, window);
    // The title is returned at the deadline too, so the caller must compare it with `wanted` to
    // tell success from timeout.
    if (title == wanted || Clock::now() >= until)
      return title;
    pause_briefly();
  }
}

std::string type_and_follow(Display *display, const ViewerWindow &window, const std::string &typed,
                            const std::vector<std::vector<int>> &frames) {
  // `frames` needs one entry more than `typed` has characters; this is not checked.
  if (std::string difference = wait_for_frame(display, window, frames[0]); !difference.empty())
    return "first page: " + difference;
  for (std::size_t i = 0; i < typed.size(); ++i) {
    type_char(display, window, typed[i]);
    // Waiting after each key keeps keys from piling up and pins a mismatch to one of them. A key
    // whose frame equals the one before it passes at once, even if the viewer has not handled it
    // yet.
    if (std::string difference = wait_for_frame(display, window, frames[i + 1]);
        !difference.empty())
      return "after key " + std::to_string(i) + " '" + typed[i] + "' of \"" + typed +
             "\": " + difference;
  }
  return "";
}

void send_close_request(Display *display, const ViewerWindow &window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window.id;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the server sends the event to the client that created the window,
  // whatever events it has selected.
  XSendEvent(display, window.id, False, NoEventMask, &event);
  XSync(display, False);
}

// A name as a file manager writes it in a text/uri-list: each byte outside the unreserved
// ones as %XX.
std::string file_uri(const std::string &path) {
  std::string uri = "file://";
  // As unsigned char a byte of 0x80 or more formats as two digits, such as %C3; a negative char
  // would be widened and not fit the buffer of '%', two digits and the terminator.
  for (const unsigned char c : path) {
    if (std::isalnum(c) ||
        std::string_view("/-._~").find(static_cast<char>(c)) != std::string::npos) {
      uri += static_cast<char>(c);
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      uri += escaped;
    }
  }
  return uri;
}

namespace {

// The drag's source: a window of its own connection, which owns XdndSelection.
class DragSource {
public:
  explicit DragSource(const std::string &display_name)
      : display_(XOpenDisplay(display_name.c_str())) {
    if (display_ == nullptr)
      return;
    // Never mapped: the window serves only to own the selection and to be the address for the
    // target's replies.
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(display_, atom("XdndSelection"), window_, CurrentTime);
  }
  ~DragSource() {
    // Closing the connection also destroys the window and gives up the selection, so the target
    // can fetch data only while this object lives.
    if (display_ != nullptr)
      XCloseDisplay(display_);
  }
  DragSource(const DragSource &) = delete;
  DragSource &operator=(const DragSource &) = delete;

  bool open() const { return display_ != nullptr; }
  Display *display() const { return display_; }
  Atom atom(const char *name) const { return XInternAtom(display_, name, False); }

  // The source window goes in l[0], where XDND messages from a source carry it and where the
  // target learns whom to answer.
  void send(Window target, const char *type, long l1, long l2, long l3, long l4) {
    XEvent message{};
    message.xclient.type = ClientMessage;
    message.xclient.window = target;
    message.xclient.message_type = atom(type);
    message.xclient.format = 32;
    message.xclient.data.l[0] = static_cast<long>(window_);
    message.xclient.data.l[1] = l1;
    message.xclient.data.l[2] = l2;
    message.xclient.data.l[3] = l3;
    message.xclient.data.l[4] = l4;
    XSendEvent(display_, target, False, NoEventMask, &message);
    XFlush(display_);
  }

  // The next client message of `type` to the source, answering requests for the selection
  // with `uri_list` meanwhile; nullopt at the deadline.
  std::optional<XClientMessageEvent> await(const char *type, const std::string &uri_list) {
    // The target may ask for the data before it replies, so requests are served inside this wait;
    // otherwise both sides would wait for each other. Events of other kinds are read and dropped.
    const auto until = Clock::now() + deadline;
    while (Clock::now() < until) {
      while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type == SelectionRequest)
          answer(event.xselectionrequest, uri_list);
        else if (event.type == ClientMessage && event.xclient.message_type == atom(type))
          return event.xclient;
      }
      pause_briefly();
    }
    return std::nullopt;
  }

private:
  void answer(const XSelectionRequestEvent &request, const std::string &uri_list) {
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.requestor = request.requestor;
    reply.xselection.selection = request.selection;
    reply.xselection.target = request.target;
    reply.xselection.time = request.time;
    // None tells the requestor that the conversion was refused. The notification is sent in either
    // case, so that it is not left waiting.
    reply.xselection.property = None;
    if (request.target == atom("text/uri-list")) {
      // The data must be in place before SelectionNotify goes out, because the requestor reads the
      // property on receiving it.
      XChangeProperty(display_, request.requestor, request.property, request.target, 8,
                      PropModeReplace, reinterpret_cast<const unsigned char *>(uri_list.data()),
                      static_cast<int>(uri_list.size()));
      reply.xselection.property = request.property;
    }
    XSendEvent(display_, request.requestor, False, NoEventMask, &reply);
    XFlush(display_);
  }

  Display *display_;
  Window window_ = 0;
};

} // namespace

bool drop_on_window(const std::string &display_name, const ViewerWindow &window,
                    const std::string &uri_list, bool &accepted, int x, int y) {
  DragSource source(display_name);
  if (!source.open())
    return false;
  const long uri_type = static_cast<long>(source.atom("text/uri-list"));
  int root_x = 0, root_y = 0; // XdndPosition says where on the screen the pointer is
  Window child = 0;
  XTranslateCoordinates(source.display(), window.id, DefaultRootWindow(source.display()), x, y,
                        &root_x, &root_y, &child);
  // The top byte of l[1] is the protocol version, 5. Its lowest bit is clear, which says that the
  // types offered are all in this message.
  source.send(window.id, "XdndEnter", 5L << 24, uri_type, 0, 0);
  // The position is packed as x in the upper 16 bits and y in the lower: (110, 60) becomes 110 *
  // 65536 + 60 = 7209020.
  source.send(window.id, "XdndPosition", 0, static_cast<long>(root_x) << 16 | root_y, CurrentTime,
              static_cast<long>(source.atom("XdndActionCopy")));
  const auto status = source.await("XdndStatus", uri_list);
  // Bit 0 of the status says whether the target would take a drop here. A refusal returns true
  // with `accepted` false and sends no XdndDrop; no answer by the deadline returns false.
  if (!status || (status->data.l[1] & 1) == 0) {
    accepted = false;
    return status.has_value();
  }
  source.send(window.id, "XdndDrop", 0, CurrentTime, 0, 0);
  const auto finished = source.await("XdndFinished", uri_list);
  // `accepted` keeps the caller's value on this path, so it means something only after a return of
  // true.
  if (!finished)
    return false;
  accepted = (finished->data.l[1] & 1) != 0;
  return true;
}
