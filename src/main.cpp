// tileview: shows the raw 2-bit tiles of an image file, a page at a time.
// Start-up checks each step in turn, then hands over to run_viewer (viewer.cpp).
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <allegro.h>

#include "display.h"
#include "help.h"
#include "image.h"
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

} // namespace

int main(int argc, char **argv) {
  if (argc > 1 && answer_option(argv[1]))
    return std::fflush(stdout) == 0 ? 0 : 1;
  const char *path = argc > 1 ? argv[1] : default_image;
  std::string error;
  std::FILE *image = open_image(path, error);
  if (image == nullptr)
    fail("%s", error.c_str());

  PALETTE palette;
  build_palette(palette);
  BITMAP *logical = nullptr;
  if (start_platform(("tileview - " + base_name(path)).c_str(), error))
    logical = open_window(palette, desktop_magnification(), error);
  if (logical == nullptr)
    fail("cannot set up the display: %s", error.c_str());

  run_viewer(image, logical, [logical] {
    show(logical);
    return wait_key();
  });
  std::fclose(image);
  if (const int number = ending_signal())
    end_by_signal(number);
  return 0;
}
END_OF_MAIN()
