// Opening the image: see image.h.
#include "image.h"

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string cannot_open(const char *path, int error_number) {
  return std::string("cannot open '") + path + "': " + std::strerror(error_number);
}

// An unnamed file in memory that the stream is copied into, so that pages can seek in it.
int scratch_file() {
#ifdef __linux__
  return memfd_create("tileview-stream", MFD_CLOEXEC);
#else
  char name[] = "/tmp/tileview-stream-XXXXXX";
  const int fd = mkstemp(name);
  if (fd >= 0)
    unlink(name);
  return fd;
#endif
}

bool write_all(int fd, const char *bytes, std::size_t count) {
  while (count > 0) {
    const ssize_t wrote = write(fd, bytes, count);
    if (wrote < 0 && errno == EINTR)
      continue;
    if (wrote <= 0)
      return false;
    bytes += wrote;
    count -= static_cast<std::size_t>(wrote);
  }
  return true;
}

// Copies everything `stream` gives until its end into a scratch file; -1 with `error` set
// when the stream gives more than max_stream_bytes or cannot be read or kept.
int copy_stream(int stream, const char *path, std::string &error) {
  const int copy = scratch_file();
  if (copy < 0) {
    error = cannot_open(path, errno);
    return -1;
  }
  const auto refuse = [&](std::string why) {
    error = std::move(why);
    close(copy);
    return -1;
  };
  std::vector<char> chunk(1 << 16);
  long long total = 0;
  for (;;) {
    const ssize_t got = read(stream, chunk.data(), chunk.size());
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0)
      return refuse(cannot_open(path, errno));
    if (got == 0)
      return copy;
    total += got;
    if (total > max_stream_bytes)
      return refuse(std::string(path) + ": more than 2 GiB from a stream");
    if (!write_all(copy, chunk.data(), static_cast<std::size_t>(got)))
      return refuse(cannot_open(path, errno));
  }
}

} // namespace

std::FILE *open_image(const char *path, std::string &error) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = cannot_open(path, errno);
    return nullptr;
  }
  // A directory opens, but every read of it fails.
  struct stat info {};
  if (fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    close(fd);
    error = cannot_open(path, EISDIR);
    return nullptr;
  }
  if (lseek(fd, 0, SEEK_CUR) < 0 && errno == ESPIPE) {
    const int copy = copy_stream(fd, path, error);
    close(fd);
    if (copy < 0)
      return nullptr;
    fd = copy;
  }
  std::FILE *image = fdopen(fd, "rb");
  if (image == nullptr) {
    error = cannot_open(path, errno);
    close(fd);
    return nullptr;
  }
  // No stream buffer: a page is one read of the file as it is now, never stale bytes that
  // a buffer kept from the page before.
  std::setvbuf(image, nullptr, _IONBF, 0);
  return image;
}

struct Image::Kept {
  std::FILE *file;
};

std::unique_ptr<Image> Image::open(const std::string &path, std::string &error) {
  std::FILE *file = open_image(path.c_str(), error);
  return file == nullptr ? nullptr : std::make_unique<Image>(file);
}

Image::Image(std::FILE *file) : kept_(std::make_unique<Kept>(Kept{file})) {}

Image::~Image() {
  std::fclose(kept_->file);
}

// A stream is read whole when it is opened.
void Image::settle(const ViewState &) {}

std::FILE *Image::page_file() {
  return kept_->file;
}

std::span<const WaitHandle> Image::handles() const {
  return {};
}

bool Image::wants_redraw(const ViewState &) {
  return false;
}
