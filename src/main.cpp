// tileview: shows the raw 2-bit tiles of an image file, a page at a time.
// Start-up checks each step in turn, then hands over to run_viewer (viewer.cpp).
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/stat.h>

#include <allegro.h>

#include "display.h"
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

// A directory opens for reading but every read fails, so it is refused here.
std::FILE *open_image(const char *path) {
  std::FILE *image = std::fopen(path, "rb");
  if (image == nullptr)
    fail("cannot open '%s': %s", path, std::strerror(errno));
  struct stat info {};
  if (fstat(fileno(image), &info) == 0 && S_ISDIR(info.st_mode))
    fail("cannot open '%s': %s", path, std::strerror(EISDIR));
  return image;
}

} // namespace

int main(int argc, char **argv) {
  std::FILE *image = open_image(argc > 1 ? argv[1] : default_image);

  PALETTE palette;
  build_palette(palette);
  std::string error;
  BITMAP *logical = open_display(palette, error);
  if (logical == nullptr)
    fail("cannot set up the display: %s", error.c_str());

  run_viewer(image, logical, [logical] { return show_and_wait_key(logical); });
  std::fclose(image);
  return 0;
}
END_OF_MAIN()
