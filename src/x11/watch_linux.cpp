// The live redraw on Linux: inotify tells of changes to the image file and to the names in
// its directory, and a timer lets a burst of writes settle into one redraw. Start with
// InotifyWatch::wants_redraw.
#include "watch.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include "quoting.h"

namespace {

// How long the file must stay quiet before the page is drawn again: long enough that an
// assembler writing in many pieces gives one redraw, short enough to seem at once.
constexpr long settle_nanoseconds = 25'000'000;

// Changes to the bytes of the file open now.
constexpr std::uint32_t file_changes = IN_MODIFY | IN_CLOSE_WRITE;
// A file coming to the path: created anew, or renamed over it.
constexpr std::uint32_t name_changes = IN_CREATE | IN_MOVED_TO | IN_ONLYDIR;

// "dir/name" as "dir" and "name"; a name alone is in ".".
std::pair<std::string, std::string> split_path(const std::string &path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos)
    return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

class InotifyWatch : public FileWatch {
public:
  InotifyWatch(std::string path, int events, int timer, int directory)
      : path_(std::move(path)), name_(split_path(path_).second), events_(events), timer_(timer),
        directory_(directory), handles_{events, timer} {
    follow_path();
  }
  ~InotifyWatch() override {
    close(events_);
    close(timer_);
  }
  InotifyWatch(const InotifyWatch &) = delete;
  InotifyWatch &operator=(const InotifyWatch &) = delete;

  std::span<const WaitHandle> handles() const override { return handles_; }

  // Each change starts the quiet time again; the page is drawn once it has passed.
  bool wants_redraw(const ViewState &) override {
    if (take_events())
      start_quiet_time();
    std::uint64_t expirations = 0;
    if (read(timer_, &expirations, sizeof expirations) != sizeof expirations)
      return false;
    follow_path();
    return true;
  }

private:
  // True when any waiting event concerns the file the path names.
  bool take_events() {
    alignas(inotify_event) std::array<char, 4096> buffer;
    bool changed = false;
    for (;;) {
      const ssize_t got = read(events_, buffer.data(), buffer.size());
      if (got < 0 && errno == EINTR)
        continue;
      if (got <= 0)
        return changed;
      for (ssize_t at = 0; at < got;) {
        const auto *event = reinterpret_cast<const inotify_event *>(buffer.data() + at);
        changed = concerns_the_file(*event) || changed;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
  }

  bool concerns_the_file(const inotify_event &event) {
    if (event.mask & IN_Q_OVERFLOW) // events were lost: any of them may have been ours
      return true;
    if (event.wd == file_ && (event.mask & file_changes))
      return true;
    if (event.wd != directory_ || event.len == 0 || name_ != event.name)
      return false;
    follow_path(); // so that the writes into the new file are seen from the first
    return true;
  }

  // Watches the regular file the path names now (the one the image reopens at the next
  // page); while the path names nothing or something else, the file watched so far.
  void follow_path() {
    struct stat info {};
    if (stat(path_.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
      return;
    const int watch = inotify_add_watch(events_, path_.c_str(), file_changes);
    if (watch < 0 || watch == file_)
      return;
    if (file_ >= 0)
      inotify_rm_watch(events_, file_);
    file_ = watch;
  }

  void start_quiet_time() {
    itimerspec quiet{};
    quiet.it_value.tv_nsec = settle_nanoseconds;
    timerfd_settime(timer_, 0, &quiet, nullptr);
  }

  std::string path_, name_;
  int events_, timer_;
  int directory_, file_ = -1; // inotify's watch descriptors
  std::array<WaitHandle, 2> handles_;
};

} // namespace

std::unique_ptr<FileWatch> FileWatch::start(const std::string &path, std::string &error) {
  const auto refuse = [&](int error_number) -> std::unique_ptr<FileWatch> {
    error = "cannot watch '" + c_escaped(path) + "': " + std::strerror(error_number);
    return nullptr;
  };
  const int events = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (events < 0)
    return refuse(errno);
  const int timer = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  const int directory =
      timer < 0 ? -1 : inotify_add_watch(events, split_path(path).first.c_str(), name_changes);
  if (directory < 0) {
    const int cause = errno;
    close(events);
    if (timer >= 0)
      close(timer);
    return refuse(cause);
  }
  return std::make_unique<InotifyWatch>(path, events, timer, directory);
}
