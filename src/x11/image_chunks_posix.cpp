// ImageChunks on POSIX: a regular file mapped a window at a time, so that the whole-image passes
// look at the page cache's own pages and no copy of them is made; a stream, or a file the
// system will not map, is read (read_chunks.cpp). Start with MappedChunks::next.
#include "image_chunks.h"

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <csignal>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "read_chunks.h"

namespace {

// Mapped at a time: many chunks, so that a mapping's cost is spread, and few enough megabytes
// that what the process maps stays the same whatever the file's size.
constexpr std::int64_t window_bytes = 16 << 20;

// Where a look at mapped bytes goes back to when they vanish under it: a file cut by another
// program takes the mapping's pages past its new end with it, and touching them raises SIGBUS.
thread_local sigjmp_buf *cut_while_looking = nullptr;

void on_bus_error(int signal_number) {
  if (cut_while_looking != nullptr)
    siglongjmp(*cut_while_looking, 1);
  // Not a look's: the system's own end, once the handler returns to the access.
  std::signal(signal_number, SIG_DFL);
}

class MappedChunks : public ImageChunks {
public:
  MappedChunks(int fd, const std::string &path, std::size_t chunk_bytes)
      : fd_(fd), path_(path), chunk_bytes_(chunk_bytes) {
    struct sigaction bus {};
    bus.sa_handler = on_bus_error;
    bus.sa_flags = SA_NODEFER; // the jump out leaves SIGBUS unblocked, with no mask to restore
    sigemptyset(&bus.sa_mask);
    sigaction(SIGBUS, &bus, &before_);
  }
  ~MappedChunks() override {
    unmap();
    sigaction(SIGBUS, &before_, nullptr);
    close(fd_);
  }
  MappedChunks(const MappedChunks &) = delete;
  MappedChunks &operator=(const MappedChunks &) = delete;

  std::int64_t next(const Look &look, std::string &error) override {
    struct stat now {};
    if (fstat(fd_, &now) != 0) {
      error = chunk_failure("cannot read", path_);
      return -1;
    }
    if (now.st_size <= position_)
      return 0;
    const auto count = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(chunk_bytes_), now.st_size - position_));
    const std::int64_t looked = look_at_mapped(look, count, now.st_size);
    const std::int64_t got = looked >= 0 ? looked : read_and_look(look, error);
    if (got > 0)
      position_ += got;
    return got;
  }

private:
  // The chunk of `count` bytes looked at in the mapping; -1 when it could not be mapped or was
  // cut while looked at, to be read instead.
  std::int64_t look_at_mapped(const Look &look, std::size_t count, std::int64_t size) {
    if (position_ < window_first_ || position_ + static_cast<std::int64_t>(count) > window_end_) {
      unmap();
      const std::int64_t end = std::min(size, position_ + window_bytes);
      void *mapped = mmap(nullptr, static_cast<std::size_t>(end - position_), PROT_READ, MAP_SHARED,
                          fd_, position_);
      if (mapped == MAP_FAILED)
        return -1;
      window_ = static_cast<const std::uint8_t *>(mapped);
      window_first_ = position_;
      window_end_ = end;
    }
    sigjmp_buf cut;
    if (sigsetjmp(cut, 0) != 0) {
      cut_while_looking = nullptr;
      unmap();
      return -1;
    }
    cut_while_looking = &cut;
    look(position_, window_ + (position_ - window_first_), count);
    cut_while_looking = nullptr;
    return static_cast<std::int64_t>(count);
  }

  // The chunk as the file has it now, read into a buffer; fewer bytes when it was cut.
  std::int64_t read_and_look(const Look &look, std::string &error) {
    if (buffer_ == nullptr)
      buffer_ = std::make_unique<std::uint8_t[]>(chunk_bytes_);
    std::size_t got = 0;
    while (got < chunk_bytes_) {
      const ssize_t part = pread(fd_, buffer_.get() + got, chunk_bytes_ - got,
                                 position_ + static_cast<std::int64_t>(got));
      if (part < 0 && errno == EINTR)
        continue;
      if (part < 0) {
        error = chunk_failure("cannot read", path_);
        return -1;
      }
      if (part == 0)
        break;
      got += static_cast<std::size_t>(part);
    }
    if (got > 0)
      look(position_, buffer_.get(), got);
    return static_cast<std::int64_t>(got);
  }

  void unmap() {
    if (window_ != nullptr)
      munmap(const_cast<std::uint8_t *>(window_),
             static_cast<std::size_t>(window_end_ - window_first_));
    window_ = nullptr;
    window_first_ = window_end_ = 0;
  }

  int fd_;
  std::string path_;
  std::size_t chunk_bytes_;
  struct sigaction before_ {};
  const std::uint8_t *window_ = nullptr;
  std::int64_t window_first_ = 0, window_end_ = 0, position_ = 0;
  std::unique_ptr<std::uint8_t[]> buffer_; // only once a chunk had to be read
};

} // namespace

std::unique_ptr<ImageChunks> ImageChunks::open(const std::string &path, std::size_t chunk_bytes,
                                               std::string &error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat info {};
  if (fd < 0 || fstat(fd, &info) != 0) {
    error = chunk_failure("cannot open", path);
    if (fd >= 0)
      close(fd);
    return nullptr;
  }
  // A regular file of no bytes is read: the system's own files (/proc) say 0 and hold some.
  if (S_ISREG(info.st_mode) && info.st_size > 0)
    return std::make_unique<MappedChunks>(fd, path, chunk_bytes);
  std::FILE *file = fdopen(fd, "rb");
  if (file == nullptr) {
    error = chunk_failure("cannot open", path);
    close(fd);
    return nullptr;
  }
  return read_chunks(file, path, chunk_bytes);
}
