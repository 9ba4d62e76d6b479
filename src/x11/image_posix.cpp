// Opening the image and keeping it while it is shown, on POSIX systems: a file is read afresh
// for every page and reopened when its path comes to name another file; a stream is kept as
// it arrives. Start with Image::open, then Image::page_file and Image::wants_redraw.
#include "image.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "quoting.h"

namespace {

// The most of a stream taken in one look, so that a fast stream cannot keep keys waiting.
constexpr long long most_per_look = 1 << 20;

std::string cannot_open(const std::string &path, int error_number) {
  return "cannot open '" + c_escaped(path) + "': " + std::strerror(error_number);
}

// An unnamed file that a stream's bytes are kept in, so that pages can seek in it: in
// $TMPDIR, unlinked at once, where the system can write its pages out under memory pressure
// rather than pin them as memory that only swap can take; in memory when $TMPDIR is no place
// for it.
int scratch_file() {
  const char *directory = std::getenv("TMPDIR");
  std::string name = directory != nullptr && *directory != '\0' ? directory : "/tmp";
  name += "/tileview-stream-XXXXXX";
  const int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd >= 0) {
    unlink(name.c_str());
    return fd;
  }
#ifdef __linux__
  return memfd_create("tileview-stream", MFD_CLOEXEC);
#else
  return -1;
#endif
}

// Lets go of every descriptor of this process on the pipe `stream` is, so that its writer
// gets its end at once: the one the image opened, and standard input or the descriptor that
// `<(...)` passed, which name the same pipe. Standard input, output and error stay open, on
// /dev/null.
void let_go_of_pipe(int stream) {
  struct stat pipe {};
  const bool known = fstat(stream, &pipe) == 0 && S_ISFIFO(pipe.st_mode);
  close(stream);
  if (!known)
    return;
  const int most = static_cast<int>(std::min<long>(sysconf(_SC_OPEN_MAX), 4096));
  for (int fd = 0; fd < most; ++fd) {
    struct stat other {};
    if (fstat(fd, &other) != 0 || other.st_dev != pipe.st_dev || other.st_ino != pipe.st_ino)
      continue;
    const int nothing = fd <= 2 ? ::open("/dev/null", O_RDONLY | O_CLOEXEC) : -1;
    if (nothing >= 0) {
      dup2(nothing, fd);
      close(nothing);
    } else {
      close(fd);
    }
  }
}

// No stream buffer: a page is one read of the file as it is now, never stale bytes that a
// buffer kept from the page before.
std::FILE *unbuffered(int fd) {
  std::FILE *file = fdopen(fd, "rb");
  if (file != nullptr)
    std::setvbuf(file, nullptr, _IONBF, 0);
  return file;
}

bool is_stream(int fd) {
  return lseek(fd, 0, SEEK_CUR) < 0 && errno == ESPIPE;
}

// A pipe or FIFO reads as ended both before its first writer comes and after its last one
// has gone; only the second also reports a hang-up.
bool hung_up(int fd) {
  pollfd look{fd, POLLIN, 0};
  return poll(&look, 1, 0) == 1 && (look.revents & POLLHUP) != 0;
}

bool write_all_at(int fd, const char *bytes, std::size_t count, long long at) {
  while (count > 0) {
    const ssize_t wrote = pwrite(fd, bytes, count, at);
    if (wrote < 0 && errno == EINTR)
      continue;
    if (wrote <= 0)
      return false;
    bytes += wrote;
    at += wrote;
    count -= static_cast<std::size_t>(wrote);
  }
  return true;
}

} // namespace

struct Image::Kept {
  // What pages are read from: the image file, or the stream's bytes so far.
  std::FILE *file = nullptr;
  std::string path;     // as the user gave it; empty when given an open FILE *
  bool reopens = false; // a file, followed to whatever regular file the path names
  dev_t device = 0;     // of the file open now
  ino_t inode = 0;
  int stream = -1;    // a stream's descriptor, until it ends or reaches max_stream_bytes
  bool fifo = false;  // the stream is a pipe or FIFO
  long long kept = 0; // bytes of the stream in `file`

  void follow_path();
  void take_arrived();
  void stop_reading(const char *why);
};

// Before each page. A file rebuilt by writing a new one and renaming it over the path is a
// new file at the same path: show that one. A path that names nothing, a directory or
// anything but a regular file keeps the file open now.
void Image::Kept::follow_path() {
  struct stat now {};
  if (!reopens || stat(path.c_str(), &now) != 0 || !S_ISREG(now.st_mode) ||
      (now.st_dev == device && now.st_ino == inode))
    return;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0)
    return;
  struct stat opened {};
  std::FILE *replacement =
      fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) ? unbuffered(fd) : nullptr;
  if (replacement == nullptr) {
    close(fd);
    return;
  }
  std::fclose(file);
  file = replacement;
  device = opened.st_dev;
  inode = opened.st_ino;
}

// Appends what the stream has sent, without waiting for more, to the bytes kept.
void Image::Kept::take_arrived() {
  std::array<char, 1 << 16> chunk;
  for (long long taken = 0; stream >= 0 && taken < most_per_look;) {
    const auto room = static_cast<std::size_t>(
        std::min<long long>(static_cast<long long>(chunk.size()), max_stream_bytes - kept));
    const ssize_t got = read(stream, chunk.data(), room);
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
      return;
    if (got < 0)
      return stop_reading(std::strerror(errno));
    if (got == 0) {
      if (!fifo || hung_up(stream)) {
        close(stream);
        stream = -1;
      }
      return;
    }
    if (!write_all_at(fileno(file), chunk.data(), static_cast<std::size_t>(got), kept))
      return stop_reading(std::strerror(errno));
    kept += got;
    taken += got;
    if (kept == max_stream_bytes)
      return stop_reading(stream_cut_note);
  }
}

// Keeps the bytes so far, says why no more will come, and lets the writer know at once.
void Image::Kept::stop_reading(const char *why) {
  std::fprintf(stderr, "tileview: %s: %s\n", c_escaped(path).c_str(), why);
  let_go_of_pipe(stream);
  stream = -1;
}

std::unique_ptr<Image> Image::open(const std::string &path, std::string &error) {
  // Without O_NONBLOCK a FIFO with no writer would block here, before any window opens.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  const auto refuse = [&](int error_number) -> std::unique_ptr<Image> {
    error = cannot_open(path, error_number);
    if (fd >= 0)
      close(fd);
    return nullptr;
  };
  struct stat info {};
  if (fd < 0 || fstat(fd, &info) != 0)
    return refuse(errno);
  if (S_ISDIR(info.st_mode)) // it opens, but every read of it fails
    return refuse(EISDIR);
  const bool stream = is_stream(fd);
  const int shown = stream ? scratch_file() : fd;
  std::FILE *file = shown < 0 ? nullptr : unbuffered(shown);
  if (file == nullptr) {
    const int cause = errno;
    if (stream && shown >= 0)
      close(shown);
    return refuse(cause);
  }
  auto image = std::make_unique<Image>(file);
  Kept &kept = *image->kept_;
  kept.path = path;
  if (stream) {
    kept.stream = fd;
    kept.fifo = S_ISFIFO(info.st_mode);
  } else {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK); // a device reads as it always did
    kept.reopens = true;
    kept.device = info.st_dev;
    kept.inode = info.st_ino;
  }
  return image;
}

Image::Image(std::FILE *file) : kept_(std::make_unique<Kept>()) {
  kept_->file = file;
}

Image::~Image() {
  if (kept_->stream >= 0)
    close(kept_->stream);
  std::fclose(kept_->file);
}

void Image::settle(const ViewState &view) {
  const long long needed =
      std::min(static_cast<long long>(view.offset) + page_bytes(view), max_stream_bytes);
  while (kept_->stream >= 0 && kept_->kept < needed) {
    pollfd wait{kept_->stream, POLLIN, 0};
    if (poll(&wait, 1, -1) < 0 && errno != EINTR)
      return;
    kept_->take_arrived();
  }
}

std::FILE *Image::page_file() {
  kept_->follow_path();
  return kept_->file;
}

std::span<const WaitHandle> Image::handles() const {
  if (kept_->stream < 0)
    return {};
  return {&kept_->stream, 1};
}

bool Image::wants_redraw(const ViewState &view) {
  const long long before = kept_->kept;
  kept_->take_arrived();
  const long long first = view.offset, end = first + page_bytes(view);
  return before < kept_->kept && before < end && first < kept_->kept;
}

namespace {

// A reader with descriptors of its own: a file's path opened afresh when it names another
// file, or a second descriptor on the stream's kept bytes, whose size is what has arrived.
class PosixReader : public ImageReader {
public:
  PosixReader(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}
  ~PosixReader() override {
    if (fd_ >= 0)
      close(fd_);
  }
  std::int64_t look() override {
    struct stat now {};
    if (!path_.empty() && stat(path_.c_str(), &now) == 0 && S_ISREG(now.st_mode) &&
        (fd_ < 0 || now.st_dev != device_ || now.st_ino != inode_)) {
      const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd >= 0) {
        if (fd_ >= 0)
          close(fd_);
        fd_ = fd;
        device_ = now.st_dev;
        inode_ = now.st_ino;
      }
    }
    struct stat open_now {};
    return fd_ >= 0 && fstat(fd_, &open_now) == 0 ? open_now.st_size : 0;
  }
  std::size_t read(std::int64_t position, std::uint8_t *into, std::size_t count) override {
    std::size_t got = 0;
    while (fd_ >= 0 && got < count) {
      const ssize_t part = pread(fd_, into + got, count - got, position + got);
      if (part < 0 && errno == EINTR)
        continue;
      if (part <= 0)
        break;
      got += static_cast<std::size_t>(part);
    }
    return got;
  }

private:
  std::string path_; // a file's; empty for a stream
  int fd_;
  dev_t device_ = 0;
  ino_t inode_ = 0;
};

} // namespace

std::unique_ptr<ImageReader> Image::reader() const {
  if (kept_->reopens)
    return std::make_unique<PosixReader>(kept_->path, -1);
  const int fd = fcntl(fileno(kept_->file), F_DUPFD_CLOEXEC, 0);
  return fd < 0 ? nullptr : std::make_unique<PosixReader>(std::string(), fd);
}
