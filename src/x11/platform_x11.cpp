// The X11 window through plain Xlib: one connection, one window, one MIT-SHM image that each
// frame is magnified into, and one wait for keys, pointer, close button, signals and handles.
// Start with open_window, then show and wait_event; the signal rules are above on_signal.
#include "platform.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/shm.h>
#include <unistd.h>

#include <allegro.h> // BITMAP's fields only: the logical screen's line pointers

#include "map_column.h"
#include "quoting.h"
#include "screen.h"

namespace {

// ---- Signals
// A signal that comes while the main thread waits in poll is only noted (and wakes the poll
// through the pipe): the loop then closes the window and ends the process by it. At any
// other moment the main thread may be inside Xlib, blocked on a server that no longer
// answers, or the window may not be up yet, so the handler ends the process itself, at once.

volatile sig_atomic_t caught_signal = 0;
volatile sig_atomic_t polling = 0;
int wake_pipe[2] = {-1, -1};
constexpr int ending_signals[] = {SIGINT, SIGTERM, SIGHUP};

// Async-signal-safe: the default action of these signals ends the process.
[[noreturn]] void die_by(int number) {
  signal(number, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, number);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(number);
  _exit(128 + number); // not reached
}

void on_signal(int number) {
  caught_signal = number;
  if (!polling)
    die_by(number);
  const char byte = 0;
  [[maybe_unused]] const ssize_t written = write(wake_pipe[1], &byte, 1);
}

bool catch_ending_signals(std::string &error) {
  if (wake_pipe[0] < 0 && pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    error = std::string("no pipe for signals: ") + std::strerror(errno);
    return false;
  }
  struct sigaction action {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  for (int number : ending_signals)
    sigaddset(&action.sa_mask, number); // one handler at a time
  for (int number : ending_signals)
    sigaction(number, &action, nullptr);
  signal(SIGPIPE, SIG_IGN); // a server that went away is reported by the I/O error handler
  return true;
}

// ---- The connection

Display *display = nullptr;

// Xlib calls this when the connection breaks; it must not return. A viewer already ending by
// a signal ends by it still, whether or not its server went first.
int on_lost_display(Display *lost) {
  if (caught_signal != 0)
    die_by(caught_signal);
  std::fprintf(stderr, "tileview: lost the display: the connection to %s broke\n",
               c_escaped(DisplayString(lost)).c_str());
  std::fflush(stderr);
  _exit(1);
}

// A protocol error is expected only while `expecting_error` (XShmAttach on a server that
// cannot reach our memory, the closing of a window that may be gone already), and then only
// noted. Any other means the window is no longer as the viewer made it (gone, say) or could
// not be made: one line and the end, as for a lost connection, rather than a window that no
// longer follows the keys.
bool expecting_error = false;
bool protocol_error = false;
int on_protocol_error(Display *failed, XErrorEvent *error) {
  if (expecting_error) {
    protocol_error = true;
    return 0;
  }
  char text[256];
  XGetErrorText(failed, error->error_code, text, sizeof text);
  std::fprintf(stderr, "tileview: X error: %s\n", text);
  std::fflush(stderr);
  _exit(1);
}

enum AtomName { wm_protocols, wm_delete_window, net_wm_name, net_wm_icon_name, utf8_string };
const char *atom_names[] = {"WM_PROTOCOLS", "WM_DELETE_WINDOW", "_NET_WM_NAME", "_NET_WM_ICON_NAME",
                            "UTF8_STRING"};
Atom atoms[std::size(atom_names)];

// ---- The window and its image

struct Frame {
  ::Window window = 0;
  int factor = 1;
  XImage *image = nullptr;
  XShmSegmentInfo shm{};
  bool shared = false;
  bool put_in_flight = false;   // a shared put the server may still be reading the image for
  unsigned long put_serial = 0; // that put's request number
  int completion_type = -1;     // the event type of MIT-SHM's ShmCompletion
  bool shown = false;           // the image holds a frame, to put again on Expose
  std::array<std::uint32_t, 256> pixel{}; // each palette index as the image stores it
  std::array<std::uint32_t, map_colour_count> map_pixel{}; // each MapColour likewise
  std::vector<std::uint8_t> column;                        // the column's pixels now shown
  bool column_waits = false; // the image holds a column for the next show to put
};
Frame frame;
int column_width = 0; // logical pixels beside the frame: map_column_width, or 0 for none

int window_width() {
  return (screen_width + column_width) * frame.factor;
}

// A component 0..255 held in the bits of `mask`, to the nearest step.
unsigned long in_mask(std::uint32_t component, unsigned long mask) {
  const int shift = std::countr_zero(mask);
  const unsigned long steps = mask >> shift;
  return (component * steps + 127) / 255 << shift;
}

// The shown colours and the map's in a TrueColor visual's masks.
void colours_from_masks(const Visual *visual) {
  const auto held = [visual](std::uint32_t rgb) {
    return static_cast<std::uint32_t>(in_mask(rgb >> 16, visual->red_mask) |
                                      in_mask(rgb >> 8 & 0xFF, visual->green_mask) |
                                      in_mask(rgb & 0xFF, visual->blue_mask));
  };
  for (int i = 0; i < 256; ++i)
    frame.pixel[i] = held(shown_colours()[i]);
  for (int i = 0; i < map_colour_count; ++i)
    frame.map_pixel[i] = held(map_colours[i]);
}

// One colour allocated in `colormap`, or found among those allocated already.
bool allocate(Colormap colormap, std::uint32_t rgb,
              std::map<std::uint32_t, unsigned long> &allocated, std::uint32_t &pixel) {
  auto found = allocated.find(rgb);
  if (found == allocated.end()) {
    const auto wide = [](std::uint32_t c) { return static_cast<unsigned short>(c * 257); };
    XColor colour{};
    colour.red = wide(rgb >> 16);
    colour.green = wide(rgb >> 8 & 0xFF);
    colour.blue = wide(rgb & 0xFF);
    if (!XAllocColor(display, colormap, &colour))
      return false;
    found = allocated.emplace(rgb, colour.pixel).first;
  }
  pixel = static_cast<std::uint32_t>(found->second);
  return true;
}

// The shown colours, and the map's when the window has its column, allocated in `colormap`,
// each distinct colour once.
bool colours_from_colormap(Colormap colormap) {
  std::map<std::uint32_t, unsigned long> allocated;
  for (int i = 0; i < 256; ++i)
    if (!allocate(colormap, shown_colours()[i], allocated, frame.pixel[i]))
      return false;
  for (int i = 0; column_width > 0 && i < map_colour_count; ++i)
    if (!allocate(colormap, map_colours[i], allocated, frame.map_pixel[i]))
      return false;
  return true;
}

// The window's colormap: the default one, or a fresh one when that has no room left.
Colormap choose_colours(Visual *visual, std::string &error) {
  const int screen = DefaultScreen(display);
  if (visual->c_class == TrueColor) {
    colours_from_masks(visual);
    return DefaultColormap(display, screen);
  }
  if (colours_from_colormap(DefaultColormap(display, screen)))
    return DefaultColormap(display, screen);
  const Colormap own = XCreateColormap(display, RootWindow(display, screen), visual, AllocNone);
  if (colours_from_colormap(own))
    return own;
  error = column_width > 0 ? "no room for the frame's and the map's colours in the colormap"
                           : "no room for five colours in the colormap";
  return None;
}

// The image in memory shared with the server. The segment is marked for removal as soon as
// this side has attached it (Linux lets the server attach it still), so it goes with the
// process however the process ends. False when the server cannot share it.
bool create_shared_image(Visual *visual, int depth, int width, int height) {
  if (!XShmQueryExtension(display))
    return false;
  XImage *image =
      XShmCreateImage(display, visual, depth, ZPixmap, nullptr, &frame.shm, width, height);
  if (image == nullptr)
    return false;
  sigset_t ending, before;
  sigemptyset(&ending);
  for (int number : ending_signals)
    sigaddset(&ending, number);
  sigprocmask(SIG_BLOCK, &ending, &before); // no leak between shmget and IPC_RMID
  frame.shm.shmid = shmget(IPC_PRIVATE, static_cast<std::size_t>(image->bytes_per_line) * height,
                           IPC_CREAT | 0600);
  void *memory =
      frame.shm.shmid < 0 ? reinterpret_cast<void *>(-1) : shmat(frame.shm.shmid, nullptr, 0);
  if (frame.shm.shmid >= 0)
    shmctl(frame.shm.shmid, IPC_RMID, nullptr);
  sigprocmask(SIG_SETMASK, &before, nullptr);
  if (memory == reinterpret_cast<void *>(-1)) {
    XDestroyImage(image);
    return false;
  }
  frame.shm.shmaddr = image->data = static_cast<char *>(memory);
  frame.shm.readOnly = False;
  expecting_error = true;
  protocol_error = false;
  XShmAttach(display, &frame.shm);
  XSync(display, False);
  expecting_error = false;
  if (protocol_error) {
    image->data = nullptr; // not XDestroyImage's to free
    XDestroyImage(image);
    shmdt(memory);
    return false;
  }
  frame.image = image;
  frame.completion_type = XShmGetEventBase(display) + ShmCompletion;
  return true;
}

// The image in this process's memory, sent whole with each put.
bool create_plain_image(Visual *visual, int depth, int width, int height) {
  frame.image = XCreateImage(display, visual, depth, ZPixmap, 0, nullptr, width, height, 32, 0);
  if (frame.image == nullptr)
    return false;
  frame.image->data = static_cast<char *>(
      std::calloc(frame.image->bytes_per_line, static_cast<std::size_t>(height)));
  return frame.image->data != nullptr;
}

// The pixel table in the image's byte order, which may not be this machine's.
void match_byte_order() {
  const int native = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;
  const int bytes = frame.image->bits_per_pixel / 8;
  if (frame.image->byte_order == native || bytes == 1)
    return;
  for (std::uint32_t &value : frame.pixel)
    value = __builtin_bswap32(value) >> (32 - 8 * bytes);
  for (std::uint32_t &value : frame.map_pixel)
    value = __builtin_bswap32(value) >> (32 - 8 * bytes);
}

void set_window_properties(::Window window, int width, int height) {
  XSizeHints size{};
  size.flags = PMinSize | PMaxSize;
  size.min_width = size.max_width = width;
  size.min_height = size.max_height = height;
  XSetWMNormalHints(display, window, &size);
  XWMHints hints{};
  hints.flags = InputHint;
  hints.input = True;
  XSetWMHints(display, window, &hints);
  char name[] = "tileview";
  XClassHint class_hint{name, name};
  XSetClassHint(display, window, &class_hint);
  XSetWMProtocols(display, window, &atoms[wm_delete_window], 1);
}

// Puts the part of the image from window column `left`, `width` wide, the window's height.
void put_part(int left, int width) {
  const int height = frame.image->height;
  if (frame.shared) {
    frame.put_serial = NextRequest(display);
    XShmPutImage(display, frame.window, DefaultGC(display, DefaultScreen(display)), frame.image,
                 left, 0, left, 0, width, height, True);
    frame.put_in_flight = true;
  } else {
    XPutImage(display, frame.window, DefaultGC(display, DefaultScreen(display)), frame.image, left,
              0, left, 0, width, height);
  }
  XFlush(display);
}

// The whole window: the frame and the column beside it.
void put_frame() {
  put_part(0, frame.image->width);
}

// The ShmCompletion of the put in flight: the server has finished reading the image.
bool completes_the_put(const XEvent &event) {
  return frame.put_in_flight && event.type == frame.completion_type &&
         event.xany.serial >= frame.put_serial;
}

// Before the image is written again, the server must have finished reading it. Mostly its
// ShmCompletion has come by then and costs nothing; otherwise a round trip settles it, since
// the server does a client's requests in turn. Never waiting for the completion itself means
// a put that failed cannot hang the viewer (it ends in on_protocol_error, a lost server in
// on_lost_display).
void wait_for_put() {
  XEvent event;
  while (frame.put_in_flight && XCheckTypedEvent(display, frame.completion_type, &event))
    if (completes_the_put(event))
      frame.put_in_flight = false;
  if (frame.put_in_flight)
    XSync(display, False);
  frame.put_in_flight = false;
}

// Each logical pixel becomes a factor x factor block. Each window row is built in a buffer
// of this process's own, then copied into the image once per row of the block. `Factor` is
// the factor when known at compile time (the common small ones, whose loops the compiler
// then unrolls), 0 for any other.
std::vector<std::uint32_t> row_buffer;

template <typename Pixel, int Factor> void magnify(BITMAP *logical) {
  const int factor = Factor != 0 ? Factor : frame.factor;
  const std::size_t stride = frame.image->bytes_per_line;
  const std::size_t row_bytes = sizeof(Pixel) * screen_width * factor;
  row_buffer.resize(row_bytes / sizeof(std::uint32_t) + 1);
  Pixel *const row = reinterpret_cast<Pixel *>(row_buffer.data());
  std::array<Pixel, 256> colours;
  std::copy(frame.pixel.begin(), frame.pixel.end(), colours.begin());
  for (int y = 0; y < screen_height; ++y) {
    const unsigned char *from = logical->line[y];
    Pixel *to = row;
    for (int x = 0; x < screen_width; ++x, to += factor)
      std::fill_n(to, factor, colours[from[x]]);
    char *first = frame.image->data + stride * y * factor;
    for (int copy = 0; copy < factor; ++copy)
      std::memcpy(first + stride * copy, row, row_bytes);
  }
}

// The column's pixels into the image at the right of the frame.
template <typename Pixel>
void column_into_image(const std::uint8_t *pixels, int width, int height) {
  const std::size_t stride = frame.image->bytes_per_line;
  const std::size_t left = sizeof(Pixel) * screen_width * frame.factor;
  for (int y = 0; y < height; ++y) {
    auto *to = reinterpret_cast<Pixel *>(frame.image->data + stride * y + left);
    for (int x = 0; x < width; ++x)
      to[x] = static_cast<Pixel>(frame.map_pixel[pixels[static_cast<std::size_t>(y) * width + x]]);
  }
}

void put_column(const std::uint8_t *pixels, int width, int height) {
  switch (frame.image->bits_per_pixel) {
  case 8:
    return column_into_image<std::uint8_t>(pixels, width, height);
  case 16:
    return column_into_image<std::uint16_t>(pixels, width, height);
  default:
    return column_into_image<std::uint32_t>(pixels, width, height);
  }
}

using Magnifier = void (*)(BITMAP *);
Magnifier magnifier = nullptr;

template <typename Pixel>
constexpr std::array<Magnifier, 5> by_factor = {
    magnify<Pixel, 0>, magnify<Pixel, 1>, magnify<Pixel, 2>, magnify<Pixel, 3>, magnify<Pixel, 4>};

// The image formats a frame can be magnified into, by bits per pixel, then by factor.
const std::map<int, std::array<Magnifier, 5>> magnifiers = {
    {8, by_factor<std::uint8_t>}, {16, by_factor<std::uint16_t>}, {32, by_factor<std::uint32_t>}};

bool connect(std::string &error) {
  XSetIOErrorHandler(on_lost_display);
  XSetErrorHandler(on_protocol_error);
  display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    const std::string name = XDisplayName(nullptr);
    error = name.empty() ? "no X display: DISPLAY is not set"
                         : "cannot open the X display '" + c_escaped(name) + "'";
    return false;
  }
  XInternAtoms(display, const_cast<char **>(atom_names), std::size(atom_names), False, atoms);
  return true;
}

bool create_window(std::string &error) {
  const int screen = DefaultScreen(display);
  Visual *visual = DefaultVisual(display, screen);
  const int depth = DefaultDepth(display, screen);
  frame.factor = magnification(DisplayWidth(display, screen), DisplayHeight(display, screen));
  const int width = window_width(), height = screen_height * frame.factor;
  const Colormap colormap = choose_colours(visual, error);
  if (colormap == None)
    return false;
  frame.shared = create_shared_image(visual, depth, width, height);
  if (!frame.shared && !create_plain_image(visual, depth, width, height)) {
    error = "no memory for a window-sized image";
    return false;
  }
  const auto found = magnifiers.find(frame.image->bits_per_pixel);
  if (found == magnifiers.end()) {
    error = "no support for " + std::to_string(frame.image->bits_per_pixel) + "-bit pixels";
    return false;
  }
  magnifier = found->second[frame.factor < 5 ? frame.factor : 0];
  match_byte_order();

  XSetWindowAttributes attributes{};
  attributes.background_pixmap = None; // the first frame paints it all
  attributes.colormap = colormap;
  attributes.event_mask = KeyPressMask | PointerMotionMask | EnterWindowMask | LeaveWindowMask |
                          ButtonPressMask | ButtonReleaseMask | ExposureMask | StructureNotifyMask;
  frame.window =
      XCreateWindow(display, RootWindow(display, screen), 0, 0, width, height, 0, depth,
                    InputOutput, visual, CWBackPixmap | CWColormap | CWEventMask, &attributes);
  set_window_properties(frame.window, width, height);
  return true;
}

// Latin-1 for the old STRING properties: characters beyond it become '?'.
std::string latin1(const std::string &utf8) {
  std::string text;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto byte = static_cast<unsigned char>(utf8[i]);
    if (byte < 0x80)
      text += static_cast<char>(byte);
    else if ((byte == 0xC2 || byte == 0xC3) && i + 1 < utf8.size() &&
             (static_cast<unsigned char>(utf8[i + 1]) & 0xC0) == 0x80)
      text += static_cast<char>((byte & 0x03) << 6 | (utf8[++i] & 0x3F));
    else if (byte >= 0xC0)
      text += '?'; // a character beyond Latin-1 or a lone lead byte; continuation bytes are skipped
  }
  return text;
}

void set_text_property(Atom property, Atom type, const std::string &text) {
  XChangeProperty(display, frame.window, property, type, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char *>(text.data()),
                  static_cast<int>(text.size()));
}

// A key as the loop sees it: the character's Latin-1 code, 0 for a key without one. Read
// without an input method, so a dead key is a key of its own and never holds back the next.
Event key_event(XKeyEvent &key) {
  char text[8];
  KeySym keysym = NoSymbol;
  const int length = XLookupString(&key, text, sizeof text, &keysym, nullptr);
  if (keysym == XK_Escape)
    return {Event::key, escape_code};
  return {Event::key, length > 0 ? static_cast<unsigned char>(text[0]) : 0};
}

Event pointer_at(int x, int y) {
  return {Event::pointer, 0, x / frame.factor, y / frame.factor};
}

// The left button and the wheel (buttons 4 and 5, away and towards the user); other
// buttons are nothing to the loop.
bool button_event(const XButtonEvent &button, bool pressed, Event &result) {
  result = {};
  result.window_x = button.x;
  result.window_y = button.y;
  if (button.button == Button1) {
    result.kind = pressed ? Event::press : Event::release;
    return true;
  }
  if (!pressed || (button.button != Button4 && button.button != Button5))
    return false;
  result.kind = Event::wheel;
  result.code = button.button == Button5 ? 1 : -1;
  result.modifiers = ((button.state & ShiftMask) ? modifier_shift : 0) |
                     ((button.state & ControlMask) ? modifier_control : 0);
  return true;
}

// What one X event means to the loop; false for events the loop need not hear of.
bool translate(XEvent &event, Event &result) {
  switch (event.type) {
  case KeyPress:
    result = key_event(event.xkey);
    return true;
  case MotionNotify:
    while (XCheckTypedWindowEvent(display, frame.window, MotionNotify, &event)) {
    } // only the latest position matters
    result = pointer_at(event.xmotion.x, event.xmotion.y);
    if (event.xmotion.state & Button1Mask) { // held since a press in the window: a drag
      result.kind = Event::drag;
      result.window_x = event.xmotion.x;
      result.window_y = event.xmotion.y;
    }
    return true;
  case ButtonPress:
  case ButtonRelease:
    return button_event(event.xbutton, event.type == ButtonPress, result);
  case EnterNotify:
    result = pointer_at(event.xcrossing.x, event.xcrossing.y);
    return true;
  case LeaveNotify:
    result = {Event::pointer, 0, -1, -1};
    return true;
  case ClientMessage: // the close button
    result = {Event::quit};
    return event.xclient.message_type == atoms[wm_protocols] &&
           static_cast<Atom>(event.xclient.data.l[0]) == atoms[wm_delete_window];
  case Expose:
    if (event.xexpose.count == 0 && frame.shown) {
      wait_for_put();
      put_frame();
    }
    return false;
  case MappingNotify:
    XRefreshKeyboardMapping(&event.xmapping);
    return false;
  default:
    if (completes_the_put(event))
      frame.put_in_flight = false;
    return false;
  }
}

// Waits in poll for the connection, the signal pipe and `handles`; the index of the first
// readable one among [connection, pipe, handles...].
std::size_t poll_for(std::span<const WaitHandle> handles) {
  std::vector<pollfd> fds{{ConnectionNumber(display), POLLIN, 0}, {wake_pipe[0], POLLIN, 0}};
  for (WaitHandle fd : handles)
    fds.push_back({fd, POLLIN, 0});
  polling = 1;
  int ready = caught_signal != 0 ? 0 : poll(fds.data(), fds.size(), -1);
  polling = 0;
  if (ready < 0)
    return 0; // interrupted: look again
  for (std::size_t i = 0; i < fds.size(); ++i)
    if (fds[i].revents != 0)
      return i;
  return 0;
}

// Closes the window, giving a server that may no longer answer half a second to confirm.
void close_window() {
  if (display == nullptr || frame.window == 0)
    return;
  expecting_error = true; // the process ends by the signal all the same
  XDestroyWindow(display, frame.window);
  XFlush(display);
  pollfd connection{ConnectionNumber(display), POLLIN, 0};
  XEvent event;
  for (int tries = 0; tries < 50; ++tries) {
    while (XPending(display) > 0) {
      XNextEvent(display, &event);
      if (event.type == DestroyNotify && event.xdestroywindow.window == frame.window)
        return;
    }
    poll(&connection, 1, 10);
  }
}

// Lets go of the connection and the image. The server frees the window, its colormap and its
// attachment of the segment with the connection; this side detaches the segment itself.
void disconnect() {
  if (display == nullptr)
    return;
  XCloseDisplay(display);
  display = nullptr;
  if (frame.image == nullptr)
    return;
  if (frame.shared) {
    shmdt(frame.shm.shmaddr);
    frame.image->data = nullptr; // not XDestroyImage's to free
  }
  XDestroyImage(frame.image);
}

} // namespace

bool open_window(const std::string &title, std::string &error) {
  disconnect(); // a benchmark opens several windows, one after the other
  frame = Frame{};
  if (!catch_ending_signals(error) || !connect(error) || !create_window(error))
    return false;
  set_title(title);
  XMapWindow(display, frame.window);
  XFlush(display);
  return true;
}

void reserve_map_column(bool shown) {
  column_width = shown ? map_column_width : 0;
}

int window_factor() {
  return frame.factor;
}

void show_map(const std::uint8_t *pixels, bool with_next_show) {
  const int width = column_width * frame.factor, height = screen_height * frame.factor;
  const std::size_t count = static_cast<std::size_t>(width) * height;
  if (column_width == 0 ||
      std::equal(pixels, pixels + count, frame.column.begin(), frame.column.end()))
    return; // the image holds these already: only the frame part is written for each show
  frame.column.assign(pixels, pixels + count);
  wait_for_put();
  put_column(pixels, width, height);
  if (with_next_show)
    frame.column_waits = true;
  else
    put_part(screen_width * frame.factor, width);
}

void show(BITMAP *logical) {
  wait_for_put();
  magnifier(logical);
  frame.shown = true;
  put_part(0, frame.column_waits ? frame.image->width : screen_width * frame.factor);
  frame.column_waits = false;
}

void set_title(const std::string &title) {
  const std::string old_text = latin1(title);
  set_text_property(atoms[net_wm_name], atoms[utf8_string], title);
  set_text_property(atoms[net_wm_icon_name], atoms[utf8_string], title);
  set_text_property(XA_WM_NAME, XA_STRING, old_text);
  set_text_property(XA_WM_ICON_NAME, XA_STRING, old_text);
  XFlush(display);
}

Event wait_event(std::span<const WaitHandle> handles) {
  for (;;) {
    XEvent event;
    Event result;
    while (XPending(display) > 0) {
      XNextEvent(display, &event);
      if (translate(event, result))
        return result;
    }
    const std::size_t ready = poll_for(handles);
    if (caught_signal != 0)
      return {Event::quit};
    if (ready >= 2)
      return {Event::ready};
  }
}

int ending_signal() {
  return caught_signal;
}

void end_by_signal(int number) {
  close_window();
  die_by(number);
}
