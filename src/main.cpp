// tileview: shows the raw 2-bit tiles of an image file, a page at a time.
// Start-up checks each step in turn, then hands over to run_viewer (viewer.cpp).
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <allegro.h>

#include "help.h"
#include "image.h"
#include "platform.h"
#include "viewer.h"

namespace {

const char *const default_image = "qk_rom.qk";

[[noreturn]] void fail(const char *format, ...) {
  std::va_list args;
  va_start(args, format);
  std::fputs("tileview: ", stderr);
  std::vfprintf(stderr, format, args);
  std::fputc('\n', stderr);
  va_end(args);
  std::exit(1);
}

std::string base_name(const std::string &path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// --help, -h and --version are the only options, and only as the first argument.
bool answer_option(const std::string &argument) {
  if (argument == "--help" || argument == "-h")
    std::fputs(usage_text().c_str(), stdout);
  else if (argument == "--version")
    std::printf("tileview %s\n", version());
  else
    return false;
  return true;
}

// The window as the loop sees it.
class Window : public Frontend {
public:
  void show(BITMAP *screen) override { ::show(screen); }
  void set_title(const std::string &title) override { ::set_title(title); }
  Event wait(std::span<const WaitHandle> handles) override { return wait_event(handles); }
};

} // namespace

int main(int argc, char **argv) {
  if (argc > 1 && answer_option(argv[1]))
    return std::fflush(stdout) == 0 ? 0 : 1;
  const std::string path = argc > 1 ? argv[1] : default_image;
  std::string error;
  std::unique_ptr<Image> image = Image::open(path, error);
  if (image == nullptr)
    fail("%s", error.c_str());

  // The library only for the logical screen and its drawing; the window is the platform's.
  if (install_allegro(SYSTEM_NONE, &errno, std::atexit) != 0)
    fail("cannot set up the display: Allegro did not start: %s", allegro_error);
  BITMAP *logical = create_bitmap_ex(8, screen_width, screen_height);
  if (logical == nullptr)
    fail("cannot set up the display: no memory for the logical screen");
  clear_to_color(logical, 0);
  const std::string name = base_name(path);
  const ViewState start;
  if (!open_window(window_title(name, start, -1, -1), error))
    fail("cannot set up the display: %s", error.c_str());

  Window window;
  Session session{*image, logical, window, name, start, {image.get()}};
  run_viewer(session);
  image.reset();
  destroy_bitmap(logical);
  if (const int number = ending_signal())
    end_by_signal(number);
  return 0;
}
END_OF_MAIN()
