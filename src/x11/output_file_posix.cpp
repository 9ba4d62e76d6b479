// OutputFile on POSIX: a temporary file made with mkostemp beside the target, given the mode
// the target has (or a new file would get), and renamed over the target once it is closed.
// Start with open_temporary.
#include "output_file.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Where the bytes of `path` go. A symbolic link is written through, as opening it would, its
// target replaced: followed link by link, so that a dangling link names the file it would
// create. A name for an open descriptor (/dev/stdout, /dev/fd/N, /proc/self/fd/N) is written in
// place, through the descriptor itself: it stands for whatever that is, a file that other
// output shares, written on from where it stands.
struct Destination {
  std::string target;
  bool in_place = false;
  int descriptor = -1; // this process's descriptor that the path names, if any
};

std::string directory_of(const std::string &path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string real_directory(const std::string &path) {
  char *real = realpath(directory_of(path).c_str(), nullptr);
  const std::string directory = real == nullptr ? "" : real;
  std::free(real);
  return directory;
}

// N when `path` is /proc/PID/fd/N of this process (as /dev/stdout and /dev/fd/N lead to).
int own_descriptor(const std::string &directory, const std::string &path) {
  const std::string base = path.substr(path.rfind('/') + 1);
  const bool number =
      !base.empty() && base.size() < 9 && base.find_first_not_of("0123456789") == std::string::npos;
  if (!number || directory != "/proc/" + std::to_string(getpid()) + "/fd")
    return -1;
  return std::atoi(base.c_str());
}

Destination destination_of(const std::string &path) {
  std::string target = path;
  for (int links = 0; links < 40; ++links) {
    const std::string directory = real_directory(target);
    if (directory.starts_with("/proc/"))
      return {path, true, own_descriptor(directory, target)};
    struct stat link;
    if (lstat(target.c_str(), &link) != 0 || !S_ISLNK(link.st_mode))
      return {target, false};
    std::string text(static_cast<std::size_t>(PATH_MAX), '\0');
    const ssize_t length = readlink(target.c_str(), text.data(), text.size());
    if (length < 0)
      return {target, false};
    text.resize(static_cast<std::size_t>(length));
    target = text.starts_with('/') ? text : directory_of(target) + "/" + text;
  }
  return {path, true}; // a loop of links: opening it says why
}

// The mode a file created by fopen would have: 0666 less the umask.
mode_t new_file_mode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// The file in place: a device, a FIFO, a descriptor, or something that cannot be replaced
// and whose opening says why.
std::FILE *open_in_place(const std::string &path, int descriptor, std::string &why) {
  const int copy = descriptor < 0 ? -1 : fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
  std::FILE *file = descriptor < 0 ? std::fopen(path.c_str(), "wb") : fdopen(copy, "wb");
  if (file == nullptr && copy >= 0)
    close(copy);
  if (file == nullptr)
    why = std::strerror(errno);
  return file;
}

} // namespace

bool OutputFile::open_temporary(std::string &why) {
  const Destination destination = destination_of(path_);
  target_ = destination.target;
  struct stat existing;
  const bool exists = stat(target_.c_str(), &existing) == 0;
  // Nothing to keep in a device or a FIFO; a file the user may not write stays as it is.
  if (destination.in_place || (exists && !S_ISREG(existing.st_mode)) ||
      (exists && access(target_.c_str(), W_OK) != 0))
    return (file_ = open_in_place(path_, destination.descriptor, why)) != nullptr;
  const std::size_t slash = target_.rfind('/');
  const std::string directory = slash == std::string::npos ? "" : target_.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? target_ : target_.substr(slash + 1);
  std::string name = directory + "." + base + ".XXXXXX";
  const int descriptor = mkostemp(name.data(), O_CLOEXEC);
  if (descriptor < 0) {
    why = std::strerror(errno);
    return false;
  }
  temporary_ = name;
  const mode_t mode = exists ? existing.st_mode & 07777 : new_file_mode();
  file_ = fchmod(descriptor, mode) == 0 ? fdopen(descriptor, "wb") : nullptr;
  if (file_ == nullptr) {
    why = std::strerror(errno);
    close(descriptor);
    unlink(temporary_.c_str());
    temporary_.clear();
    return false;
  }
  return true;
}

// Every byte on the disk before the rename: a write the system deferred (a full disk, a
// quota) fails here, while the target is still the old file.
bool OutputFile::finish_temporary(std::string &why) {
  errno = 0;
  const bool written = std::fflush(file_) == 0 && std::ferror(file_) == 0 &&
                       (temporary_.empty() || fsync(fileno(file_)) == 0);
  const int cause = errno != 0 ? errno : EIO;
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  if (!written || !closed) {
    why = std::strerror(written ? errno : cause);
  } else if (temporary_.empty() || std::rename(temporary_.c_str(), target_.c_str()) == 0) {
    temporary_.clear();
    return true;
  } else {
    why = std::strerror(errno);
  }
  discard();
  return false;
}

void OutputFile::discard() {
  if (file_ != nullptr)
    std::fclose(file_);
  file_ = nullptr;
  if (!temporary_.empty())
    unlink(temporary_.c_str());
  temporary_.clear();
}
