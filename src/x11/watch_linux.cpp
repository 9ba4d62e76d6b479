// The live redraw on Linux: inotify tells of changes to the image file, and to the names in
// its directory while the path names no file of its own (and, for a symbolic link, in its
// target's directory), and a timer lets a burst of writes settle into one redraw. A directory
// that goes is waited for from the nearest directory above it that is left. Start with
// InotifyWatch::wants_redraw.
#include "watch.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <tuple>
#include <vector>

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
// The file's links counted again: it was removed, or another file renamed over it.
constexpr std::uint32_t file_unlinked = IN_ATTRIB;
// The directory itself deleted or moved away, after which its watch watches nothing that the
// path names.
constexpr std::uint32_t directory_itself = IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// That, and a name coming to the directory, created anew or renamed there: watched only while
// the path names no file of its own (or is a symbolic link), since every file any program
// makes in the directory (a compiler's in /tmp, many a second) would wake the process.
constexpr std::uint32_t directory_changes = directory_itself | IN_CREATE | IN_MOVED_TO;
constexpr std::uint32_t directory_gone = IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED;

// "dir/name" as "dir" and "name"; a name alone is in ".".
std::pair<std::string, std::string> split_path(const std::string &path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos)
    return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// The file a symbolic link at `path` leads to, or nothing when `path` is no link or leads
// nowhere yet.
std::string link_target(const std::string &path) {
  struct stat link {};
  if (lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode))
    return "";
  char *real = realpath(path.c_str(), nullptr);
  const std::string target = real == nullptr ? "" : real;
  std::free(real);
  return target;
}

// A name in a watched directory that matters: the image's own name, the link's target, or
// the next directory on the way down to a directory that is gone.
struct WatchedName {
  int directory; // inotify's watch descriptor
  std::string name;
  bool on_the_way; // true: the way down to the image's directory
};

class InotifyWatch : public FileWatch {
public:
  InotifyWatch(std::string path, int events, int timer)
      : path_(std::move(path)), events_(events), timer_(timer), handles_{events, timer} {}
  ~InotifyWatch() override {
    close(events_);
    close(timer_);
  }
  InotifyWatch(const InotifyWatch &) = delete;
  InotifyWatch &operator=(const InotifyWatch &) = delete;

  // Watches the path's directory and what it leads to; false with the cause in `why` when
  // not even the directory can be watched.
  bool start(std::string &why) {
    if (!watch_directories(why, false))
      return false;
    follow_path();
    return true;
  }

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
    bool changed = false, rewatch = false;
    for (;;) {
      const ssize_t got = read(events_, buffer.data(), buffer.size());
      if (got < 0 && errno == EINTR)
        continue;
      if (got <= 0)
        break;
      for (ssize_t at = 0; at < got;) {
        const auto *event = reinterpret_cast<const inotify_event *>(buffer.data() + at);
        changed = concerns_the_file(*event, rewatch) || changed;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    if (rewatch)
      watch_again();
    return changed || rewatch;
  }

  // True when `event` concerns the file; `rewatch` set when the directories to watch change.
  bool concerns_the_file(const inotify_event &event, bool &rewatch) {
    if (event.mask & IN_Q_OVERFLOW) { // events were lost: any of them may have been ours
      rewatch = true;
      return true;
    }
    if (event.wd == file_) {
      // The file deleted: its directory may have gone with it, which a directory that is
      // still some process's current one does not tell of itself. Its links counted again
      // while the path still names it: its mode or times changed, not its bytes.
      const bool unlinked = (event.mask & file_unlinked) != 0 && !path_names_the_file();
      rewatch = rewatch || unlinked || (event.mask & IN_DELETE_SELF) != 0;
      return unlinked || (event.mask & (file_changes | IN_DELETE_SELF)) != 0;
    }
    for (const WatchedName &watched : names_) {
      if (watched.directory != event.wd)
        continue;
      if (event.mask & directory_gone) {
        rewatch = true;
        return true;
      }
      if (event.len == 0 || watched.name != event.name)
        continue;
      if (watched.on_the_way) {
        rewatch = true;
        return true;
      }
      follow_path();  // so that the writes into the new file are seen from the first
      rewatch = true; // a retargeted link, or a file of its own again: the directories quiet
      return true;
    }
    return false;
  }

  // Watches the path's directory for the path's name and, when the path is a symbolic link,
  // the target's directory for the target's name. A directory that is gone is waited for
  // from the nearest one above it, once watching has begun (`climb`). False with the cause
  // in `why` when one cannot be watched.
  bool watch_directories(std::string &why, bool climb = true) {
    std::vector<WatchedName> wanted;
    const auto [directory, name] = split_path(path_);
    const std::string target = link_target(path_);
    struct stat info {};
    quiet_ = target.empty() && stat(path_.c_str(), &info) == 0 && S_ISREG(info.st_mode);
    bool watched = watch_way_to(directory, name, climb, wanted, why);
    link_name_ = target.empty() ? "" : name;
    if (!target.empty()) {
      const auto [target_directory, target_name] = split_path(target);
      watched = watch_way_to(target_directory, target_name, climb, wanted, why) && watched;
    }
    for (const WatchedName &old : names_)
      if (std::none_of(wanted.begin(), wanted.end(),
                       [&](const WatchedName &w) { return w.directory == old.directory; }))
        inotify_rm_watch(events_, old.directory);
    names_ = std::move(wanted);
    return watched;
  }

  // Watches `directory` for `name`, or (with `climb`) the nearest directory above it that is
  // there for the next directory on the way down. A directory deleted while it is the current
  // one can still be watched, but nothing that comes later will be in it: no name leads there.
  bool watch_way_to(std::string directory, std::string name, bool climb,
                    std::vector<WatchedName> &wanted, std::string &why) {
    for (bool on_the_way = false;; on_the_way = true) {
      const std::uint32_t changes = quiet_ && !on_the_way ? directory_itself : directory_changes;
      const int watch = inotify_add_watch(events_, directory.c_str(), changes);
      struct stat info {};
      if (watch >= 0 && stat(directory.c_str(), &info) == 0 && info.st_nlink > 0) {
        wanted.push_back({watch, name, on_the_way});
        return true;
      }
      if (watch >= 0) {
        inotify_rm_watch(events_, watch);
        errno = ENOENT;
      }
      if ((errno != ENOENT && errno != ENOTDIR) || !climb || directory == "/" || directory == ".") {
        why = std::strerror(errno);
        return false;
      }
      std::tie(directory, name) = split_path(directory);
    }
  }

  // The directories watched afresh, then the file, so that the writes into a file already
  // there are seen; once more when the path came to name another file meanwhile, for which
  // the directories would stay quiet.
  void watch_again() {
    for (int round = 0; round < 2; ++round) {
      std::string why;
      if (!watch_directories(why))
        say_once(why);
      follow_path();
      if (!quiet_ || path_names_the_file())
        return;
    }
  }

  // Watches the regular file the path names now (the one the image reopens at the next
  // page); while the path names nothing or something else, the file watched so far.
  void follow_path() {
    struct stat info {};
    if (stat(path_.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
      return;
    const int watch =
        inotify_add_watch(events_, path_.c_str(), file_changes | file_unlinked | IN_DELETE_SELF);
    if (watch < 0)
      return;
    file_device_ = info.st_dev;
    file_inode_ = info.st_ino;
    if (watch == file_)
      return;
    if (file_ >= 0)
      inotify_rm_watch(events_, file_);
    file_ = watch;
  }

  bool path_names_the_file() const {
    struct stat info {};
    return file_ >= 0 && stat(path_.c_str(), &info) == 0 && info.st_dev == file_device_ &&
           info.st_ino == file_inode_;
  }

  void start_quiet_time() {
    itimerspec quiet{};
    quiet.it_value.tv_nsec = settle_nanoseconds;
    timerfd_settime(timer_, 0, &quiet, nullptr);
  }

  // Watching has become impossible: said once; a key still reads the file as it is.
  void say_once(const std::string &why) {
    if (said_)
      return;
    said_ = true;
    std::fprintf(stderr, "tileview: cannot watch '%s' any more: %s\n", c_escaped(path_).c_str(),
                 why.c_str());
  }

  std::string path_;
  std::string link_name_; // the path's name while it is a symbolic link
  int events_, timer_;
  int file_ = -1; // inotify's watch descriptor
  dev_t file_device_ = 0;
  ino_t file_inode_ = 0;
  bool quiet_ = false; // the path's directory watched for itself only, not for names
  std::vector<WatchedName> names_;
  std::array<WaitHandle, 2> handles_;
  bool said_ = false;
};

} // namespace

std::unique_ptr<FileWatch> FileWatch::start(const std::string &path, std::string &error) {
  const auto refuse = [&](const std::string &why) -> std::unique_ptr<FileWatch> {
    error = "cannot watch '" + c_escaped(path) + "': " + why;
    return nullptr;
  };
  const int events = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (events < 0)
    return refuse(std::strerror(errno));
  const int timer = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  if (timer < 0) {
    const int cause = errno;
    close(events);
    return refuse(std::strerror(cause));
  }
  auto watch = std::make_unique<InotifyWatch>(path, events, timer);
  std::string why;
  if (!watch->start(why))
    return refuse(why);
  return watch;
}
