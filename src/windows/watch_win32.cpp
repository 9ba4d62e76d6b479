// The live redraw on Windows: see watch.h. A change notification on the image's directory
// (names, sizes, writes) starts a short timer, and every further change starts it again, so
// that a burst of writes asks for one redraw once it has settled. Start with FileWatch::start.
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

class DirectoryWatch : public FileWatch {
public:
  DirectoryWatch(HANDLE change, HANDLE timer) : handles_{change, timer} {}
  ~DirectoryWatch() override {
    FindCloseChangeNotification(handles_[0]);
    CloseHandle(handles_[1]);
  }
  DirectoryWatch(const DirectoryWatch &) = delete;
  DirectoryWatch &operator=(const DirectoryWatch &) = delete;

  // The timer only while it runs: once it has fired it stays signalled until it is set again.
  std::span<const WaitHandle> handles() const override {
    return std::span(handles_).first(settling_ ? 2 : 1);
  }

  bool wants_redraw(const ViewState &) override {
    if (signalled(handles_[0])) {
      FindNextChangeNotification(handles_[0]);
      LARGE_INTEGER due;
      due.QuadPart = -settle_100ns; // negative: from now
      settling_ = SetWaitableTimer(handles_[1], &due, 0, nullptr, nullptr, FALSE) != 0;
    }
    if (!settling_ || !signalled(handles_[1]))
      return false;
    settling_ = false;
    return true;
  }

private:
  std::array<WaitHandle, 2> handles_; // the change notification, the settling timer
  bool settling_ = false;             // the timer runs: a change waits for quiet
};

} // namespace

std::unique_ptr<FileWatch> FileWatch::start(const std::string &path, std::string &error) {
  const DWORD changes =
      FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE;
  const HANDLE change =
      FindFirstChangeNotificationW(directory_of(system_path(path)).c_str(), FALSE, changes);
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
  return std::make_unique<DirectoryWatch>(change, timer);
}
