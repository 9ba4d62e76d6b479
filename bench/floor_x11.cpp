// The least an X11 program can do for tileview's job, for the benchmarks to measure against:
// plain Xlib, one window of 320 N x 200 N (N the first argument), two MIT-SHM images used in
// turn, so that a new frame is written into one while the server may still read the other
// and a key never waits for the last put; a whole red frame at start and a whole new frame on
// each key, black and light grey in turn. Escape ends it. Assumes a 24- or 32-bit TrueColor
// screen, as the benchmarks' Xvfb has.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/keysym.h>
#include <sys/shm.h>

namespace {

Display *display;
Window window;
int completion_type;

// One of the two images and whether the server may still be reading it.
struct Buffer {
  XShmSegmentInfo shm{};
  XImage *image = nullptr;
  bool in_flight = false;
};
Buffer buffers[2];
int next_buffer = 0;

void note_completion(const XEvent &event) {
  const auto &done = reinterpret_cast<const XShmCompletionEvent &>(event);
  for (Buffer &buffer : buffers)
    if (buffer.shm.shmseg == done.shmseg)
      buffer.in_flight = false;
}

void fill_and_put(std::uint32_t colour) {
  Buffer &buffer = buffers[next_buffer];
  next_buffer ^= 1;
  while (buffer.in_flight) { // only when the server is two frames behind
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == completion_type)
      note_completion(event);
  }
  XImage *image = buffer.image;
  auto *pixels = reinterpret_cast<std::uint32_t *>(image->data);
  std::fill_n(pixels, image->bytes_per_line / 4 * image->height, colour);
  XShmPutImage(display, window, DefaultGC(display, DefaultScreen(display)), image, 0, 0, 0, 0,
               image->width, image->height, True);
  buffer.in_flight = true;
  XFlush(display);
}

void create_buffer(Buffer &buffer, int width, int height) {
  const int screen = DefaultScreen(display);
  buffer.image =
      XShmCreateImage(display, DefaultVisual(display, screen), DefaultDepth(display, screen),
                      ZPixmap, nullptr, &buffer.shm, width, height);
  buffer.shm.shmid = shmget(IPC_PRIVATE, buffer.image->bytes_per_line * height, IPC_CREAT | 0600);
  buffer.shm.shmaddr = buffer.image->data =
      static_cast<char *>(shmat(buffer.shm.shmid, nullptr, 0));
  shmctl(buffer.shm.shmid, IPC_RMID, nullptr);
  XShmAttach(display, &buffer.shm);
}

} // namespace

int main(int argc, char **argv) {
  const int factor = argc > 1 ? std::atoi(argv[1]) : 1;
  display = XOpenDisplay(nullptr);
  if (display == nullptr || factor < 1 || !XShmQueryExtension(display)) {
    std::fputs("floor_x11: needs FACTOR and an X display with MIT-SHM\n", stderr);
    return 1;
  }
  const int screen = DefaultScreen(display);
  const int width = 320 * factor, height = 200 * factor;
  for (Buffer &buffer : buffers)
    create_buffer(buffer, width, height);
  completion_type = XShmGetEventBase(display) + ShmCompletion;

  XSetWindowAttributes attributes{};
  attributes.background_pixmap = None;
  attributes.event_mask = KeyPressMask | ExposureMask;
  window =
      XCreateWindow(display, RootWindow(display, screen), 0, 0, width, height, 0, CopyFromParent,
                    InputOutput, CopyFromParent, CWBackPixmap | CWEventMask, &attributes);
  XMapWindow(display, window);
  fill_and_put(0xCB0000);
  const std::uint32_t colours[] = {0x000000, 0xC3C3C3};
  for (int frames = 0;;) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == completion_type)
      note_completion(event);
    if (event.type != KeyPress)
      continue;
    if (XLookupKeysym(&event.xkey, 0) == XK_Escape)
      return 0;
    fill_and_put(colours[frames++ % 2]);
  }
}
