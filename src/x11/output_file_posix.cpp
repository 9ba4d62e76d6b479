// OutputFile on POSIX: a temporary file made with mkstemp beside the target, given the mode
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

// A symbolic link is written through, as opening it would: its target is what is replaced.
std::string resolved(const std::string &path) {
  struct stat link;
  if (lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode))
    return path;
  char *real = realpath(path.c_str(), nullptr);
  if (real == nullptr)
    return path; // a dangling link: written in place, as fopen would
  std::string target = real;
  std::free(real);
  return target;
}

// The mode a file created by fopen would have: 0666 less the umask.
mode_t new_file_mode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

} // namespace

bool OutputFile::open_temporary(std::string &why) {
  target_ = resolved(path_);
  struct stat existing;
  const bool exists = stat(target_.c_str(), &existing) == 0;
  if (exists && !S_ISREG(existing.st_mode)) { // a device or a FIFO: nothing to keep
    file_ = std::fopen(path_.c_str(), "wb");
    if (file_ == nullptr)
      why = std::strerror(errno);
    return file_ != nullptr;
  }
  const std::size_t slash = target_.rfind('/');
  const std::string directory = slash == std::string::npos ? "." : target_.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? target_ : target_.substr(slash + 1);
  std::string name = directory + (slash == std::string::npos ? "/." : ".") + base + ".XXXXXX";
  const int descriptor = mkstemp(name.data());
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

bool OutputFile::finish_temporary(std::string &why) {
  const bool written = std::ferror(file_) == 0;
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  if (!written || !closed) {
    why = std::strerror(errno != 0 ? errno : EIO);
  } else if (temporary_.empty() || std::rename(temporary_.c_str(), target_.c_str()) == 0) {
    temporary_.clear();
    return true;
  } else {
    why = std::strerror(errno);
  }
  if (!temporary_.empty())
    unlink(temporary_.c_str());
  temporary_.clear();
  return false;
}

void OutputFile::discard() {
  std::fclose(file_);
  file_ = nullptr;
  if (!temporary_.empty())
    unlink(temporary_.c_str());
  temporary_.clear();
}
