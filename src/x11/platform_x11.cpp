// The X11 window through plain Xlib: one connection, one window of any size, one MIT-SHM image
// of the window's size that each frame is magnified into at the factor that fits, and one
// wait for keys, pointer, close button, new sizes, dropped files (XDND), signals and handles.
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
#include <string_view>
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
#if defined(__x86_64__) || defined(__i386__)
#include <tmmintrin.h>
#endif

#include <allegro.h> // BITMAP's fields only: the logical screen's line pointers

#include "key_character.h"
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

enum AtomName {
  wm_protocols,
  wm_delete_window,
  net_wm_name,
  net_wm_icon_name,
  utf8_string,
  net_wm_state,
  net_wm_state_fullscreen,
  net_supporting_wm_check,
  xdnd_aware,
  xdnd_enter,
  xdnd_position,
  xdnd_status,
  xdnd_leave,
  xdnd_drop,
  xdnd_finished,
  xdnd_selection,
  xdnd_action_copy,
  uri_list,
  dropped_property,
};
const char *atom_names[] = {"WM_PROTOCOLS",
                            "WM_DELETE_WINDOW",
                            "_NET_WM_NAME",
                            "_NET_WM_ICON_NAME",
                            "UTF8_STRING",
                            "_NET_WM_STATE",
                            "_NET_WM_STATE_FULLSCREEN",
                            "_NET_SUPPORTING_WM_CHECK",
                            "XdndAware",
                            "XdndEnter",
                            "XdndPosition",
                            "XdndStatus",
                            "XdndLeave",
                            "XdndDrop",
                            "XdndFinished",
                            "XdndSelection",
                            "XdndActionCopy",
                            "text/uri-list",
                            "TILEVIEW_DROPPED"};
Atom atoms[std::size(atom_names)];

// ---- The window and its images

// One of the two images of the window's size that frames are written into in turn, so that
// a frame never waits for the server to finish reading the last: black around the frame and
// the column. Its frame and its column are put apart, the frame first, so each part keeps the
// request number of the last shared put that reads it (0 for none): the part may be written
// again once the server is past that put.
struct Buffer {
  XImage *image = nullptr;
  XShmSegmentInfo shm{};
  unsigned long frame_read = 0;     // the last shared put of the frame's part
  unsigned long column_read = 0;    // the last shared put of the column's part
  int stale_from = 0, stale_to = 0; // the column's window rows it holds older pixels of
};

struct Frame {
  ::Window window = 0;
  Visual *visual = nullptr;
  int depth = 0;
  int width = 0, height = 0; // the window's size as last configured
  Placement placed;          // the frame's factor and corner in the image
  Buffer now;                // the image written last, or being written
  Buffer other;              // the one before, which the server may still read
  bool shared = false;
  int completion_type = -1;               // the event type of MIT-SHM's ShmCompletion
  unsigned long read_up_to = 0;           // the server has read the image for every put to here
  bool shown = false;                     // the image holds a frame, to put again on Expose
  std::array<std::uint32_t, 256> pixel{}; // each palette index as the image stores it
  std::array<std::uint32_t, map_colour_count> map_pixel{}; // each MapColour likewise
  std::vector<std::uint8_t> column;                        // the column's latest pixels
  bool fresh = false;        // the images are new: none of their pixels has been put yet
  bool around_waits = false; // the black around the frame shown, in a new image, is not put yet
  std::string title;         // the title set last
  bool title_waits = false;  // it was set while the server read the frame, and is not sent yet
  bool fullscreen = false;
  XRectangle normal{}; // full screen without a window manager: the size to go back to
  Time last_press = 0; // the left button's last press, for a double-click
  int last_press_x = 0, last_press_y = 0;
  ::Window drop_source = 0;   // the window a drag over this one comes from (XDND)
  bool pointer_waits = false; // after a new size: where the pointer is in the frame's new place
};
Frame frame;
bool fullscreen_at_start = false;
int column_width = 0; // logical pixels beside the frame: map_column_width, or 0 for none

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
      XShmCreateImage(display, visual, depth, ZPixmap, nullptr, &frame.now.shm, width, height);
  if (image == nullptr)
    return false;
  sigset_t ending, before;
  sigemptyset(&ending);
  for (int number : ending_signals)
    sigaddset(&ending, number);
  sigprocmask(SIG_BLOCK, &ending, &before); // no leak between shmget and IPC_RMID
  frame.now.shm.shmid = shmget(
      IPC_PRIVATE, static_cast<std::size_t>(image->bytes_per_line) * height, IPC_CREAT | 0600);
  void *memory = frame.now.shm.shmid < 0 ? reinterpret_cast<void *>(-1)
                                         : shmat(frame.now.shm.shmid, nullptr, 0);
  if (frame.now.shm.shmid >= 0)
    shmctl(frame.now.shm.shmid, IPC_RMID, nullptr);
  sigprocmask(SIG_SETMASK, &before, nullptr);
  if (memory == reinterpret_cast<void *>(-1)) {
    XDestroyImage(image);
    return false;
  }
  frame.now.shm.shmaddr = image->data = static_cast<char *>(memory);
  frame.now.shm.readOnly = False;
  expecting_error = true;
  protocol_error = false;
  XShmAttach(display, &frame.now.shm);
  XSync(display, False);
  expecting_error = false;
  if (protocol_error) {
    image->data = nullptr; // not XDestroyImage's to free
    XDestroyImage(image);
    shmdt(memory);
    return false;
  }
  frame.now.image = image;
  frame.completion_type = XShmGetEventBase(display) + ShmCompletion;
  return true;
}

// The image in this process's memory, sent whole with each put.
bool create_plain_image(Visual *visual, int depth, int width, int height) {
  frame.now.image = XCreateImage(display, visual, depth, ZPixmap, 0, nullptr, width, height, 32, 0);
  if (frame.now.image == nullptr)
    return false;
  frame.now.image->data = static_cast<char *>(
      std::calloc(frame.now.image->bytes_per_line, static_cast<std::size_t>(height)));
  return frame.now.image->data != nullptr;
}

// The pixel table in the image's byte order, which may not be this machine's.
void match_byte_order() {
  const int native = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;
  const int bytes = frame.now.image->bits_per_pixel / 8;
  if (frame.now.image->byte_order == native || bytes == 1)
    return;
  for (std::uint32_t &value : frame.pixel)
    value = __builtin_bswap32(value) >> (32 - 8 * bytes);
  for (std::uint32_t &value : frame.map_pixel)
    value = __builtin_bswap32(value) >> (32 - 8 * bytes);
}

// The smallest window that holds the frame and the column at factor 1; it may grow freely.
void set_window_properties(::Window window) {
  XSizeHints size{};
  size.flags = PMinSize;
  size.min_width = screen_width + column_width;
  size.min_height = screen_height;
  XSetWMNormalHints(display, window, &size);
  XWMHints hints{};
  hints.flags = InputHint;
  hints.input = True;
  XSetWMHints(display, window, &hints);
  char name[] = "tileview";
  XClassHint class_hint{name, name};
  XSetClassHint(display, window, &class_hint);
  XSetWMProtocols(display, window, &atoms[wm_delete_window], 1);
  const long xdnd_version = 5; // files dropped on the window
  XChangeProperty(display, window, atoms[xdnd_aware], XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char *>(&xdnd_version), 1);
}

// Puts the part of the image at `left`, `top`, `width` x `height`, to the same place; the
// put's request number when the server reads the part from shared memory later, else 0. It
// goes with the next flush: the frame's own at once, the rest with the wait's. Only a put of
// the frame asks for its ShmCompletion (`told`), which the wait waits for: what follows the
// frame is covered by the next frame's, since the server does the puts in turn, and a
// completion of its own would wake the viewer once more for nothing on every key that moves
// the map's thumb.
unsigned long put_part(int left, int top, int width, int height, bool told) {
  if (width <= 0 || height <= 0)
    return 0;
  GC context = DefaultGC(display, DefaultScreen(display));
  if (!frame.shared) {
    XPutImage(display, frame.window, context, frame.now.image, left, top, left, top, width, height);
    return 0;
  }
  const unsigned long serial = NextRequest(display);
  XShmPutImage(display, frame.window, context, frame.now.image, left, top, left, top, width, height,
               told ? True : False);
  return serial;
}

// The whole window: the frame, the column and the black around them.
void put_all() {
  frame.now.frame_read = frame.now.column_read =
      put_part(0, 0, frame.now.image->width, frame.now.image->height, true);
}

// Whether the frame's rows can go whole, the column with them: the image is shared, the column
// alone lies beside the frame, and the image holds its latest pixels. The server copies a
// shared put as wide as its image straight through, and a narrower one by way of a pixmap
// made for it: at factor 4 that took 8 % of a key's time to the screen.
bool frame_rows_whole() {
  const int factor = frame.placed.factor;
  return frame.shared && !frame.fresh && frame.placed.left == 0 &&
         frame.now.image->width == (screen_width + column_width) * factor &&
         frame.now.stale_from >= frame.now.stale_to;
}

// The frame, flushed at once: the pixels a key waits for; its rows whole when they can be.
void put_frame() {
  const int factor = frame.placed.factor;
  if (frame_rows_whole()) {
    frame.now.frame_read = frame.now.column_read =
        put_part(0, frame.placed.top, frame.now.image->width, screen_height * factor, true);
  } else {
    frame.now.frame_read = put_part(frame.placed.left, frame.placed.top, screen_width * factor,
                                    screen_height * factor, true);
  }
  XFlush(display);
}

// Window rows `from` to `to` (not included) of the column.
void put_column_rows(int from, int to) {
  const int factor = frame.placed.factor;
  frame.now.column_read =
      put_part(frame.placed.left + screen_width * factor, frame.placed.top + from,
               column_width * factor, to - from, false);
}

// A new image's black around the frame, the column with it: left and right of the frame from
// top to bottom, then above and below it.
void put_around_frame() {
  const Placement &at = frame.placed;
  const int right = at.left + screen_width * at.factor, bottom = at.top + screen_height * at.factor;
  const int width = frame.now.image->width, height = frame.now.image->height;
  put_part(0, 0, at.left, height, false);
  frame.now.column_read = put_part(right, 0, width - right, height, false);
  put_part(at.left, 0, right - at.left, at.top, false);
  put_part(at.left, bottom, right - at.left, height - bottom, false);
}

// A ShmCompletion: the server has finished reading the image of that put, and of any before.
void note_completion(const XEvent &event) {
  if (event.type == frame.completion_type)
    frame.read_up_to = std::max(frame.read_up_to, event.xany.serial);
}

// Before a part of the image is written again, the server must have finished reading it for
// `put`, the last put of that part. Mostly its ShmCompletion has come by then and costs
// nothing; otherwise a round trip settles it, since the server does a client's requests in
// turn. Never waiting for the completion itself means a put that failed cannot hang the
// viewer (it ends in on_protocol_error, a lost server in on_lost_display).
void wait_for_read(unsigned long put) {
  XEvent event;
  while (put > frame.read_up_to && XCheckTypedEvent(display, frame.completion_type, &event))
    note_completion(event);
  if (put <= frame.read_up_to)
    return;
  XSync(display, False); // every put before has been done
  frame.read_up_to = LastKnownRequestProcessed(display);
}

// The image's pixels as `Pixel`: row `y` from column `x`.
template <typename Pixel> Pixel *image_at(int x, int y) {
  return reinterpret_cast<Pixel *>(frame.now.image->data +
                                   static_cast<std::size_t>(frame.now.image->bytes_per_line) * y) +
         x;
}

// At factors 1 and 2 the frame's pixels go into the image past the caches (magnify_sixteen's
// streaming stores), since the server, not this process, reads them next: written through the
// caches, each line of an image the server's core read last is first fetched from that core,
// and the same frame at factor 1 took 12 to 15 us in some runs and 40 to 60 us in others, on
// the same two cores; streamed, 14 to 16 us in every run. (At factor 4 the frame is 4 MiB and
// streaming it made no difference a run could tell.) This makes those stores seen before the
// put that follows.
void finish_frame_writes() {
#if defined(__x86_64__) || defined(__i386__)
  _mm_sfence();
#endif
}

// Each logical pixel becomes a factor x factor block, at the frame's place in the image. Each
// window row is built in a buffer of this process's own, then copied into the image once per
// row of the block. `Factor` is the factor when known at compile time (the common small ones,
// whose loops the compiler then unrolls), 0 for any other.
std::vector<std::uint32_t> row_buffer;

template <typename Pixel, int Factor> void magnify(BITMAP *logical) {
  const int factor = Factor != 0 ? Factor : frame.placed.factor;
  const std::size_t row_bytes = sizeof(Pixel) * screen_width * factor;
  row_buffer.resize(row_bytes / sizeof(std::uint32_t) + 1);
  Pixel *const row = reinterpret_cast<Pixel *>(row_buffer.data());
  std::array<Pixel, 256> colours;
  std::copy(frame.pixel.begin(), frame.pixel.end(), colours.begin());
  for (int y = 0; y < screen_height; ++y) {
    const unsigned char *from = logical->line[y];
    if constexpr (Factor == 1) { // straight into the image: no row to copy
      Pixel *to = image_at<Pixel>(frame.placed.left, frame.placed.top + y);
      for (int x = 0; x < screen_width; ++x)
        to[x] = colours[from[x]];
      continue;
    }
    Pixel *to = row;
    for (int x = 0; x < screen_width; ++x, to += factor)
      std::fill_n(to, factor, colours[from[x]]);
    for (int copy = 0; copy < factor; ++copy)
      std::memcpy(image_at<Pixel>(frame.placed.left, frame.placed.top + y * factor + copy), row,
                  row_bytes);
  }
}

// The column's pixels into the image at the right of the frame, window rows `first_row` to
// `end_row` (not included).
template <typename Pixel>
void column_into_image(const std::uint8_t *pixels, int width, int first_row, int end_row) {
  const int left = frame.placed.left + screen_width * frame.placed.factor;
  for (int y = first_row; y < end_row; ++y) {
    Pixel *to = image_at<Pixel>(left, frame.placed.top + y);
    for (int x = 0; x < width; ++x)
      to[x] = static_cast<Pixel>(frame.map_pixel[pixels[static_cast<std::size_t>(y) * width + x]]);
  }
}

// The whole image black: palette entry 0, the window around the frame. A new image's memory
// comes zeroed (shmget, calloc), which is black already when black is pixel 0, as in every
// TrueColor visual: then nothing is written, and the pages stay untouched until a frame needs
// them.
template <typename Pixel> void fill_black() {
  if (frame.pixel[0] == 0)
    return;
  const auto black = static_cast<Pixel>(frame.pixel[0]);
  for (int y = 0; y < frame.now.image->height; ++y)
    std::fill_n(image_at<Pixel>(0, y), frame.now.image->width, black);
}

// Runs `Job<Pixel>` for the image's pixel size.
template <template <typename> typename Job, typename... Args> void by_pixel_size(Args... args) {
  switch (frame.now.image->bits_per_pixel) {
  case 8:
    return Job<std::uint8_t>::run(args...);
  case 16:
    return Job<std::uint16_t>::run(args...);
  default:
    return Job<std::uint32_t>::run(args...);
  }
}
template <typename Pixel> struct ColumnJob {
  static void run(const std::uint8_t *pixels, int width, int first_row, int end_row) {
    column_into_image<Pixel>(pixels, width, first_row, end_row);
  }
};
template <typename Pixel> struct BlackJob {
  static void run() { fill_black<Pixel>(); }
};

#if defined(__x86_64__) || defined(__i386__)
// Factor 1 or 2 into 32-bit pixels, 16 logical pixels at a time, for a palette whose entries
// from 15 on all show as one pixel (the viewer's: four greys, then red): each byte of the 16
// pixels is picked from a 16-entry table with one shuffle, the index held to 15, and at factor
// 2 each pixel is doubled in the register and stored to both window rows. The plain loops
// above spend more on their loads, inserts and row copies than on their stores; this one
// writes the image nearly as fast as a fill does.
template <int Factor> __attribute__((target("ssse3"))) void magnify_sixteen(BITMAP *logical) {
  alignas(16) std::array<std::array<std::uint8_t, 16>, 4> planes; // byte b of each pixel
  for (int i = 0; i < 16; ++i)
    for (int b = 0; b < 4; ++b)
      planes[b][i] = static_cast<std::uint8_t>(frame.pixel[i] >> (8 * b));
  const auto plane = [&planes](int b) {
    return _mm_load_si128(reinterpret_cast<const __m128i *>(planes[b].data()));
  };
  const __m128i plane0 = plane(0), plane1 = plane(1), plane2 = plane(2), plane3 = plane(3);
  const __m128i last = _mm_set1_epi8(15);
  for (int y = 0; y < screen_height; ++y) {
    const unsigned char *from = logical->line[y];
    __m128i *rows[Factor];
    bool streamed = true; // every window row of this one on a 16-byte boundary
    for (int k = 0; k < Factor; ++k) {
      rows[k] = reinterpret_cast<__m128i *>(
          image_at<std::uint32_t>(frame.placed.left, frame.placed.top + y * Factor + k));
      streamed = streamed && reinterpret_cast<std::uintptr_t>(rows[k]) % 16 == 0;
    }
    const auto store = [streamed](__m128i *&to, __m128i four_pixels) {
      if (streamed)
        _mm_stream_si128(to++, four_pixels);
      else
        _mm_storeu_si128(to++, four_pixels);
    };
    for (int x = 0; x < screen_width; x += 16) {
      const __m128i index =
          _mm_min_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(from + x)), last);
      const __m128i byte0 = _mm_shuffle_epi8(plane0, index),
                    byte1 = _mm_shuffle_epi8(plane1, index);
      const __m128i byte2 = _mm_shuffle_epi8(plane2, index),
                    byte3 = _mm_shuffle_epi8(plane3, index);
      const __m128i low01 = _mm_unpacklo_epi8(byte0, byte1),
                    high01 = _mm_unpackhi_epi8(byte0, byte1);
      const __m128i low23 = _mm_unpacklo_epi8(byte2, byte3),
                    high23 = _mm_unpackhi_epi8(byte2, byte3);
      const __m128i fours[] = {_mm_unpacklo_epi16(low01, low23), _mm_unpackhi_epi16(low01, low23),
                               _mm_unpacklo_epi16(high01, high23),
                               _mm_unpackhi_epi16(high01, high23)};
      for (const __m128i four : fours) {
        if constexpr (Factor == 1) {
          store(rows[0], four);
          continue;
        }
        const __m128i first = _mm_unpacklo_epi32(four, four),
                      second = _mm_unpackhi_epi32(four, four);
        for (__m128i *&row : rows) {
          store(row, first);
          store(row, second);
        }
      }
    }
  }
}

// Whether magnify_sixteen shows the frame exactly as magnify would.
bool sixteen_fit(int bits_per_pixel, int factor) {
  return bits_per_pixel == 32 && (factor == 1 || factor == 2) && __builtin_cpu_supports("ssse3") &&
         std::all_of(frame.pixel.begin() + 15, frame.pixel.end(),
                     [](std::uint32_t pixel) { return pixel == frame.pixel[15]; });
}
#endif

using Magnifier = void (*)(BITMAP *);
Magnifier magnifier = nullptr;

// By factor: the common ones unrolled, 8 (a 2560 x 1600 monitor) too, any other through 0.
template <typename Pixel>
constexpr std::array<Magnifier, 9> by_factor = {
    magnify<Pixel, 0>, magnify<Pixel, 1>, magnify<Pixel, 2>, magnify<Pixel, 3>, magnify<Pixel, 4>,
    magnify<Pixel, 0>, magnify<Pixel, 0>, magnify<Pixel, 0>, magnify<Pixel, 8>};

// The image formats a frame can be magnified into, by bits per pixel, then by factor.
const std::map<int, std::array<Magnifier, 9>> magnifiers = {
    {8, by_factor<std::uint8_t>}, {16, by_factor<std::uint16_t>}, {32, by_factor<std::uint32_t>}};

// Lets go of the image written last, once the server has finished reading it.
void free_image() {
  if (frame.now.image == nullptr)
    return;
  wait_for_read(std::max(frame.now.frame_read, frame.now.column_read));
  if (frame.shared) {
    XShmDetach(display, &frame.now.shm);
    shmdt(frame.now.shm.shmaddr);
    frame.now.image->data = nullptr; // not XDestroyImage's to free
  }
  XDestroyImage(frame.now.image);
  frame.now.image = nullptr;
}

// One black image of the window's size in place of the one written last.
bool make_one_image(std::string &error) {
  free_image();
  frame.shared = create_shared_image(frame.visual, frame.depth, frame.width, frame.height);
  if (!frame.shared && !create_plain_image(frame.visual, frame.depth, frame.width, frame.height)) {
    error = "no memory for a window-sized image";
    return false;
  }
  by_pixel_size<BlackJob>();
  frame.now.stale_from = frame.now.stale_to = 0; // nothing to bring: the column comes anew
  return true;
}

// The two images afresh at the window's size, with the frame placed in them at the factor
// that fits.
bool make_image(std::string &error) {
  for (int both = 0; both < 2; ++both) {
    if (!make_one_image(error))
      return false;
    std::swap(frame.now, frame.other);
  }
  const auto found = magnifiers.find(frame.now.image->bits_per_pixel);
  if (found == magnifiers.end()) {
    error = "no support for " + std::to_string(frame.now.image->bits_per_pixel) + "-bit pixels";
    return false;
  }
  frame.placed = place_frame(frame.width, frame.height, screen_width + column_width);
  magnifier = found->second[frame.placed.factor < 9 ? frame.placed.factor : 0];
#if defined(__x86_64__) || defined(__i386__)
  if (sixteen_fit(frame.now.image->bits_per_pixel, frame.placed.factor))
    magnifier = frame.placed.factor == 1 ? magnify_sixteen<1> : magnify_sixteen<2>;
#endif
  frame.column.clear();
  frame.fresh = true;
  return true;
}

// Before the image is written: one of the window's size, made afresh when the window has
// been given another. Running out of memory for it ends the viewer, as a lost display does.
void fit_image() {
  if (frame.now.image->width == frame.width && frame.now.image->height == frame.height)
    return;
  std::string error;
  if (!make_image(error)) {
    std::fprintf(stderr, "tileview: %s\n", error.c_str());
    std::fflush(stderr);
    _exit(1);
  }
}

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

// Whether a window manager runs, which then makes a window full screen when asked through
// _NET_WM_STATE; without one, the viewer moves and sizes its window itself.
bool window_manager_runs() {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char *data = nullptr;
  const bool found =
      XGetWindowProperty(display, DefaultRootWindow(display), atoms[net_supporting_wm_check], 0, 1,
                         False, XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
      type == XA_WINDOW && count == 1;
  if (data != nullptr)
    XFree(data);
  return found;
}

bool create_window(std::string &error) {
  const int screen = DefaultScreen(display);
  frame.visual = DefaultVisual(display, screen);
  frame.depth = DefaultDepth(display, screen);
  const int factor = magnification(DisplayWidth(display, screen), DisplayHeight(display, screen));
  frame.normal = {0, 0, static_cast<unsigned short>((screen_width + column_width) * factor),
                  static_cast<unsigned short>(screen_height * factor)};
  frame.fullscreen = fullscreen_at_start;
  const bool filled = frame.fullscreen && !window_manager_runs();
  frame.width = filled ? DisplayWidth(display, screen) : frame.normal.width;
  frame.height = filled ? DisplayHeight(display, screen) : frame.normal.height;
  const Colormap colormap = choose_colours(frame.visual, error);
  if (colormap == None || !make_image(error))
    return false;
  match_byte_order();
  for (int both = 0; both < 2; ++both) { // black in the image's byte order
    by_pixel_size<BlackJob>();
    std::swap(frame.now, frame.other);
  }

  XSetWindowAttributes attributes{};
  attributes.background_pixmap = None; // the first frame paints it all
  attributes.colormap = colormap;
  attributes.event_mask = KeyPressMask | PointerMotionMask | EnterWindowMask | LeaveWindowMask |
                          ButtonPressMask | ButtonReleaseMask | ExposureMask | StructureNotifyMask;
  frame.window = XCreateWindow(display, RootWindow(display, screen), 0, 0, frame.width,
                               frame.height, 0, frame.depth, InputOutput, frame.visual,
                               CWBackPixmap | CWColormap | CWEventMask, &attributes);
  set_window_properties(frame.window);
  if (frame.fullscreen && !filled) // the window manager fills the monitor as it maps the window
    XChangeProperty(display, frame.window, atoms[net_wm_state], XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(&atoms[net_wm_state_fullscreen]), 1);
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
  const TypedKey typed = typed_key(key);
  if (typed.keysym == XK_Escape)
    return {Event::key, escape_code};
  return {Event::key, typed.character};
}

// Window pixel x, y as the loop counts them: from the frame's top left corner.
int from_frame_x(int x) {
  return x - frame.placed.left;
}
int from_frame_y(int y) {
  return y - frame.placed.top;
}

// The logical pixel under window pixel x, y; -1 left of or above the frame.
Event pointer_at(int x, int y) {
  const auto logical = [](int from_frame) {
    return from_frame < 0 ? -1 : from_frame / frame.placed.factor;
  };
  return {Event::pointer, 0, logical(from_frame_x(x)), logical(from_frame_y(y))};
}

// A press of the left button soon after the last and near it is a double-click's second.
constexpr Time double_click_ms = 400;
constexpr int double_click_pixels = 4;

int click_count(const XButtonEvent &button) {
  const bool second = frame.last_press != 0 && button.time - frame.last_press <= double_click_ms &&
                      std::abs(button.x - frame.last_press_x) <= double_click_pixels &&
                      std::abs(button.y - frame.last_press_y) <= double_click_pixels;
  frame.last_press = second ? 0 : button.time; // a third press starts again
  frame.last_press_x = button.x;
  frame.last_press_y = button.y;
  return second ? 2 : 1;
}

// The left button and the wheel (buttons 4 and 5, away and towards the user); other
// buttons are nothing to the loop.
bool button_event(const XButtonEvent &button, bool pressed, Event &result) {
  result = {};
  result.window_x = from_frame_x(button.x);
  result.window_y = from_frame_y(button.y);
  if (button.button == Button1) {
    result.kind = pressed ? Event::press : Event::release;
    result.code = pressed ? click_count(button) : 0;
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

// ---- Files dropped on the window (XDND, version 5): the source sends XdndEnter, then
// XdndPosition as the pointer moves, each answered with XdndStatus, then XdndDrop; the
// viewer then asks the source for the text/uri-list of its selection and, once it has read
// it, sends XdndFinished.

// A client message to the drag's source, which may be gone already: that error is expected.
void send_to_source(Atom type, long first, long second) {
  XEvent reply{};
  reply.xclient.type = ClientMessage;
  reply.xclient.window = frame.drop_source;
  reply.xclient.message_type = type;
  reply.xclient.format = 32;
  reply.xclient.data.l[0] = static_cast<long>(frame.window);
  reply.xclient.data.l[1] = first;
  reply.xclient.data.l[2] = 0;
  reply.xclient.data.l[3] = 0;
  reply.xclient.data.l[4] = second;
  if (type == atoms[xdnd_finished]) {
    reply.xclient.data.l[2] = second;
    reply.xclient.data.l[4] = 0;
  }
  expecting_error = true;
  XSendEvent(display, frame.drop_source, False, NoEventMask, &reply);
  XSync(display, False);
  expecting_error = false;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

// The first local file a text/uri-list names ("file:///a%20b" or "file://host/a%20b", one a
// line, '#' lines comments), its %XX escapes undone; empty when it names none.
std::string first_file(std::string_view list) {
  while (!list.empty()) {
    const std::size_t end = std::min(list.find('\n'), list.size());
    std::string_view line = list.substr(0, end);
    list.remove_prefix(std::min(end + 1, list.size()));
    if (!line.empty() && line.back() == '\r')
      line.remove_suffix(1);
    constexpr std::string_view scheme = "file://";
    if (line.substr(0, scheme.size()) != scheme)
      continue;
    line.remove_prefix(scheme.size());
    line.remove_prefix(std::min(line.find('/'), line.size())); // the host, when named
    std::string path;
    for (std::size_t i = 0; i < line.size(); ++i) {
      const int high = line[i] == '%' && i + 2 < line.size() ? hex_digit(line[i + 1]) : -1;
      const int low = high >= 0 ? hex_digit(line[i + 2]) : -1;
      if (low >= 0) {
        path += static_cast<char>(high << 4 | low);
        i += 2;
      } else {
        path += line[i];
      }
    }
    if (!path.empty())
      return path;
  }
  return {};
}

// The XDND messages to the window, none of them for the loop.
void drag_message(const XClientMessageEvent &message) {
  const auto source = static_cast<::Window>(message.data.l[0]);
  if (message.message_type == atoms[xdnd_enter])
    frame.drop_source = source;
  else if (message.message_type == atoms[xdnd_leave])
    frame.drop_source = 0;
  else if (source != frame.drop_source)
    return;
  else if (message.message_type == atoms[xdnd_position]) // taken anywhere on the window, as a copy
    send_to_source(atoms[xdnd_status], 1, static_cast<long>(atoms[xdnd_action_copy]));
  else if (message.message_type == atoms[xdnd_drop])
    XConvertSelection(display, atoms[xdnd_selection], atoms[uri_list], atoms[dropped_property],
                      frame.window, static_cast<Time>(message.data.l[2]));
}

// The source's answer to the drop: the file it names, as an Event::dropped.
bool drop_answer(const XSelectionEvent &answer, Event &result) {
  if (answer.requestor != frame.window || answer.selection != atoms[xdnd_selection] ||
      frame.drop_source == 0)
    return false;
  std::string path;
  if (answer.property != None) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    if (XGetWindowProperty(display, frame.window, answer.property, 0, 1 << 20, True,
                           AnyPropertyType, &type, &format, &count, &after, &data) == Success &&
        format == 8 && data != nullptr)
      path = first_file({reinterpret_cast<const char *>(data), count});
    if (data != nullptr)
      XFree(data);
  }
  send_to_source(atoms[xdnd_finished], path.empty() ? 0 : 1,
                 path.empty() ? None : static_cast<long>(atoms[xdnd_action_copy]));
  frame.drop_source = 0;
  result = {Event::dropped};
  result.path = path;
  return !path.empty();
}

// The close button, or a drag over the window.
bool client_message(const XClientMessageEvent &message, Event &result) {
  if (message.message_type == atoms[wm_protocols]) {
    result = {Event::quit};
    return static_cast<Atom>(message.data.l[0]) == atoms[wm_delete_window];
  }
  drag_message(message);
  return false;
}

// The window's new size, the latest of those the server has sent: an Event::resized when it
// changed.
bool configured(XEvent &event, Event &result) {
  while (XCheckTypedWindowEvent(display, frame.window, ConfigureNotify, &event)) {
  }
  if (event.xconfigure.width == frame.width && event.xconfigure.height == frame.height)
    return false;
  frame.width = event.xconfigure.width;
  frame.height = event.xconfigure.height;
  // The factor the loop draws the column at from now; the image follows before it is written.
  frame.placed = place_frame(frame.width, frame.height, screen_width + column_width);
  frame.pointer_waits = true;
  result = {Event::resized};
  return true;
}

// What one X event means to the loop; false for events the loop need not hear of.
bool translate(XEvent &event, Event &result) {
  switch (event.type) {
  case KeyPress:
    result = key_event(event.xkey);
    return true;
  case MotionNotify:
    // Only the latest position matters, of the motions queued right behind this one: one
    // taken from behind a button's press or release would move a drag before its press.
    while (XEventsQueued(display, QueuedAlready) > 0) {
      XEvent next;
      XPeekEvent(display, &next);
      if (next.type != MotionNotify || next.xmotion.window != frame.window)
        break;
      XNextEvent(display, &event);
    }
    result = pointer_at(event.xmotion.x, event.xmotion.y);
    if (event.xmotion.state & Button1Mask) { // held since a press in the window: a drag
      result.kind = Event::drag;
      result.window_x = from_frame_x(event.xmotion.x);
      result.window_y = from_frame_y(event.xmotion.y);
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
  case ClientMessage:
    return client_message(event.xclient, result);
  case SelectionNotify:
    return drop_answer(event.xselection, result);
  case ConfigureNotify:
    return event.xconfigure.window == frame.window && configured(event, result);
  case Expose:
    if (event.xexpose.count == 0 && frame.shown)
      put_all(); // the image written last, which the server may read again as it likes
    return false;
  case MappingNotify:
    XRefreshKeyboardMapping(&event.xmapping);
    return false;
  default:
    note_completion(event);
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
  for (Buffer *buffer : {&frame.now, &frame.other}) {
    if (buffer->image == nullptr)
      continue;
    if (frame.shared) {
      shmdt(buffer->shm.shmaddr);
      buffer->image->data = nullptr; // not XDestroyImage's to free
    }
    XDestroyImage(buffer->image);
  }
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

void start_fullscreen(bool fullscreen) {
  fullscreen_at_start = fullscreen;
}

void toggle_fullscreen() {
  frame.fullscreen = !frame.fullscreen;
  if (window_manager_runs()) {
    XEvent request{};
    request.xclient.type = ClientMessage;
    request.xclient.window = frame.window;
    request.xclient.message_type = atoms[net_wm_state];
    request.xclient.format = 32;
    request.xclient.data.l[0] = frame.fullscreen ? 1 : 0; // add, remove
    request.xclient.data.l[1] = static_cast<long>(atoms[net_wm_state_fullscreen]);
    request.xclient.data.l[3] = 1; // asked by an application
    XSendEvent(display, DefaultRootWindow(display), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &request);
  } else if (frame.fullscreen) {
    const int screen = DefaultScreen(display);
    frame.normal.width = static_cast<unsigned short>(frame.width);
    frame.normal.height = static_cast<unsigned short>(frame.height);
    ::Window child = 0;
    int x = 0, y = 0;
    XTranslateCoordinates(display, frame.window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
    frame.normal.x = static_cast<short>(x);
    frame.normal.y = static_cast<short>(y);
    XMoveResizeWindow(display, frame.window, 0, 0, DisplayWidth(display, screen),
                      DisplayHeight(display, screen));
  } else {
    XMoveResizeWindow(display, frame.window, frame.normal.x, frame.normal.y, frame.normal.width,
                      frame.normal.height);
  }
  XFlush(display);
}

int window_factor() {
  return frame.placed.factor;
}

namespace {

// The rows of the column's latest pixels that the image written last holds older ones of, into
// it: a key moves the thumb by a few rows. The rows written, none when it held them all.
std::pair<int, int> column_into_now() {
  const std::pair<int, int> rows{frame.now.stale_from, frame.now.stale_to};
  if (rows.first >= rows.second)
    return rows;
  wait_for_read(frame.now.column_read);
  by_pixel_size<ColumnJob>(frame.column.data(), column_width * frame.placed.factor, rows.first,
                           rows.second);
  frame.now.stale_from = frame.now.stale_to = 0;
  return rows;
}

// What the frame shown has beside it: the column's rows that changed, and the black around the
// frame in a new image. True when it put any.
bool put_beside_frame() {
  const auto [from, to] = column_into_now();
  const bool around = frame.around_waits;
  if (around)
    put_around_frame();
  else if (from < to)
    put_column_rows(from, to);
  frame.around_waits = false;
  return around || from < to;
}

void send_title(const std::string &title) {
  const std::string old_text = latin1(title);
  set_text_property(atoms[net_wm_name], atoms[utf8_string], title);
  set_text_property(atoms[net_wm_icon_name], atoms[utf8_string], title);
  set_text_property(XA_WM_NAME, XA_STRING, old_text);
  set_text_property(XA_WM_ICON_NAME, XA_STRING, old_text);
}

// Whether the server may still be reading the frame shown for its put: a request sent now
// would be done before whatever another client (the user's compositor, a screenshot) asked
// for meanwhile, and the frame would reach the screen later.
bool frame_being_read() {
  return frame.now.frame_read > frame.read_up_to;
}

// What waits for the server to have read the frame shown (its ShmCompletion), sent then:
// put_beside_frame's parts and a new title. True when it sent any.
bool put_after_frame() {
  if (frame.fresh || frame_being_read())
    return false;
  const bool beside = put_beside_frame(), title = frame.title_waits;
  if (title)
    send_title(frame.title);
  frame.title_waits = false;
  return beside || title;
}

// The window rows of `pixels` that differ from the column's latest, from the first to the
// last; all of them when the column is new.
std::pair<int, int> changed_rows(const std::uint8_t *pixels, int width, int height) {
  const std::size_t count = static_cast<std::size_t>(width) * height;
  if (frame.column.size() != count)
    return {0, height};
  const auto first = std::mismatch(pixels, pixels + count, frame.column.begin()).first;
  if (first == pixels + count)
    return {0, 0};
  const auto last = std::mismatch(std::reverse_iterator(pixels + count),
                                  std::reverse_iterator(first), frame.column.rbegin())
                        .first.base();
  return {static_cast<int>((first - pixels) / width),
          static_cast<int>((last - pixels - 1) / width + 1)};
}

} // namespace

void show_map(const std::uint8_t *pixels) {
  fit_image();
  const int width = column_width * frame.placed.factor;
  const int height = screen_height * frame.placed.factor;
  const auto [from, to] = column_width == 0 ? std::pair{0, 0} : changed_rows(pixels, width, height);
  if (from >= to)
    return;
  frame.column.assign(pixels, pixels + static_cast<std::size_t>(width) * height);
  for (Buffer *buffer : {&frame.now, &frame.other}) { // written by the wait, after the frame
    const bool stale = buffer->stale_from < buffer->stale_to;
    buffer->stale_from = stale ? std::min(buffer->stale_from, from) : from;
    buffer->stale_to = stale ? std::max(buffer->stale_to, to) : to;
  }
}

// Each frame goes into the image the server is not reading, the one of the frame before last:
// its put has long been done, so the frame never waits for the last put to complete. The
// frame's part alone is written and put; whatever else changed follows once the server has
// read it (put_after_frame, from the wait).
void show(BITMAP *logical) {
  fit_image();
  std::swap(frame.now, frame.other);
  wait_for_read(frame.now.frame_read);
  magnifier(logical);
  finish_frame_writes();
  put_frame();
  frame.shown = true;
  frame.around_waits = frame.around_waits || frame.fresh;
  frame.fresh = false;
}

// With the next flush when no frame is being read (the window opens with its title), else once
// the server has read it.
void set_title(const std::string &title) {
  frame.title = title;
  frame.title_waits = frame_being_read();
  if (!frame.title_waits)
    send_title(title);
}

// The pointer where it is now, when it is over the window: the frame under it has moved.
bool pointer_now(Event &result) {
  frame.pointer_waits = false;
  ::Window root = 0, child = 0;
  int root_x = 0, root_y = 0, x = 0, y = 0;
  unsigned state = 0;
  if (!XQueryPointer(display, frame.window, &root, &child, &root_x, &root_y, &x, &y, &state) ||
      x < 0 || y < 0 || x >= frame.width || y >= frame.height)
    return false;
  result = pointer_at(x, y);
  return true;
}

Event wait_event(std::span<const WaitHandle> handles) {
  for (;;) {
    XEvent event;
    Event result;
    if (frame.pointer_waits && pointer_now(result))
      return result;
    while (XPending(display) > 0) { // which flushes what is sent
      XNextEvent(display, &event);
      if (translate(event, result))
        return result;
    }
    if (put_after_frame())
      continue;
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
