// Opening the image: see image.h.
#include "image.h"

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

namespace {

std::string cannot_open(const char *path, int error_number) {
  return std::string("cannot open '") + path + "': " + std::strerror(error_number);
}

} // namespace

std::FILE *open_image(const char *path, std::string &error) {
  std::FILE *image = std::fopen(path, "rb");
  if (image == nullptr) {
    error = cannot_open(path, errno);
    return nullptr;
  }
  // A directory opens, but every read of it fails.
  struct stat info {};
  if (fstat(fileno(image), &info) == 0 && S_ISDIR(info.st_mode)) {
    std::fclose(image);
    error = cannot_open(path, EISDIR);
    return nullptr;
  }
  // No stream buffer: a page is one read of the file as it is now, never stale bytes that
  // a buffer kept from the page before.
  std::setvbuf(image, nullptr, _IONBF, 0);
  return image;
}
