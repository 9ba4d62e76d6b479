// The live redraw on Windows: see watch.h. A change notification on the image's directory
// (names, sizes, writes) starts a short timer, and every further change starts it again, so
// that a burst of writes asks for one redraw once it has settled. A second one, on the
// directory above, sees the image's directory removed and made again, and watches the new one;
// a third watches the directory of a symbolic link's target.
// Start with FileWatch::start.
#include "watch.h"

#include <array>

#define NOGDI // its BITMAP would clash with the one viewer.h names
#include <windows.h>

#include "arguments.h"
#include "quoting.h"

namespace {

// How long the directory must stay quiet before the page is drawn again.
constexpr LONGLONG settle_100ns = 50 * 10000; // 50 ms

bool signalled(HANDLE handle) {
  return WaitForSingleObject(handle, 0) == WAIT_OBJECT_0;
}

constexpr DWORD file_changes =
    FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE;

// A handle that is never signalled: what is waited on while a directory cannot be watched.
HANDLE never_signalled() {
  return CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

// A change notification on `directory` for `changes`, or a handle that never signals.
HANDLE notification_or_nothing(const std::wstring &directory, DWORD changes) {
  const HANDLE change = FindFirstChangeNotificationW(directory.c_str(), FALSE, changes);
  return change != INVALID_HANDLE_VALUE ? change : never_signalled();
}

void close_notification(HANDLE handle) {
  if (!FindCloseChangeNotification(handle))
    CloseHandle(handle); // it was the event that never signals
}

// The directory of the file that `path` names in the end, a symbolic link's target's: the
// system resolves it. Empty when there is no such file now.
std::wstring final_directory(const std::wstring &path) {
  const HANDLE file = CreateFileW(path.c_str(), 0, // no access: no writer is refused for it
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return L"";
  std::wstring name(32768, L'\0');
  const DWORD length =
      GetFinalPathNameByHandleW(file, name.data(), static_cast<DWORD>(name.size()), 0);
  CloseHandle(file);
  if (length == 0 || length >= name.size())
    return L"";
  name.resize(length);
  return directory_of(name);
}

class DirectoryWatch : public FileWatch {
public:
  DirectoryWatch(std::wstring path, std::wstring directory, HANDLE change, HANDLE timer)
      : path_(std::move(path)), directory_(std::move(directory)),
        handles_{change, notification_or_nothing(directory_ + L"\\..", FILE_NOTIFY_CHANGE_DIR_NAME),
                 never_signalled(), timer} {
    follow_target();
  }
  ~DirectoryWatch() override {
    for (int i = 0; i < 3; ++i)
      close_notification(handles_[i]);
    CloseHandle(handles_[3]);
  }
  DirectoryWatch(const DirectoryWatch &) = delete;
  DirectoryWatch &operator=(const DirectoryWatch &) = delete;

  // The timer only while it runs: once it has fired it stays signalled until it is set again.
  std::span<const WaitHandle> handles() const override {
    return std::span(handles_).first(settling_ ? 4 : 3);
  }

  bool wants_redraw(const ViewState &) override {
    bool changed = false;
    if (signalled(handles_[0])) {
      changed = true;
      if (!FindNextChangeNotification(handles_[0])) // the directory is gone
        rewatch();
      follow_target(); // the link may point elsewhere now
    }
    if (signalled(handles_[2])) {
      changed = true;
      FindNextChangeNotification(handles_[2]);
    }
    if (signalled(handles_[1])) {
      changed = true;
      FindNextChangeNotification(handles_[1]);
      rewatch(); // the directory may be a new one of the same name
    }
    if (changed) {
      LARGE_INTEGER due;
      due.QuadPart = -settle_100ns; // negative: from now
      settling_ = SetWaitableTimer(handles_[3], &due, 0, nullptr, nullptr, FALSE) != 0;
    }
    if (!settling_ || !signalled(handles_[3]))
      return false;
    settling_ = false;
    return true;
  }

private:
  // Watches the directory that the path names now, or nothing while there is none.
  void rewatch() {
    close_notification(handles_[0]);
    handles_[0] = notification_or_nothing(directory_, file_changes);
  }

  // Also watches the directory of the file the path resolves to, so that a symbolic link's
  // target rebuilt in its own directory is seen; the path's own directory when there is no
  // link, where it only doubles what handles_[0] sees.
  void follow_target() {
    const std::wstring target = final_directory(path_);
    if (target == target_)
      return;
    close_notification(handles_[2]);
    target_ = target;
    handles_[2] =
        target.empty() ? never_signalled() : notification_or_nothing(target, file_changes);
  }

  std::wstring path_, directory_, target_;
  // The directory's notification, its parent's, the link's target directory's, the timer.
  std::array<WaitHandle, 4> handles_;
  bool settling_ = false; // the timer runs: a change waits for quiet
};

} // namespace

std::unique_ptr<FileWatch> FileWatch::start(const std::string &path, std::string &error) {
  const std::wstring directory = directory_of(system_path(path));
  const HANDLE change = FindFirstChangeNotificationW(directory.c_str(), FALSE, file_changes);
  if (change == INVALID_HANDLE_VALUE) {
    error = "cannot watch '" + windows_escaped(path) + "' (Windows error " +
            std::to_string(GetLastError()) + ")";
    return nullptr;
  }
  // Manual reset: the wait that it ends leaves it signalled for wants_redraw to see.
  const HANDLE timer = CreateWaitableTimerW(nullptr, TRUE, nullptr);
  if (timer == nullptr) {
    FindCloseChangeNotification(change);
    error = "cannot watch '" + windows_escaped(path) + "': no timer";
    return nullptr;
  }
  return std::make_unique<DirectoryWatch>(system_path(path), directory, change, timer);
}
