// Opening the image on Windows: see image.h. A file is copied into a scratch file of the
// system's temporary folder, its mirror, and pages are read from that: the file itself is
// opened (with every kind of sharing) only to copy it again once a change to its directory
// has settled, so that a writer that wants it to itself is not refused while keys flow, and
// while it holds the file the mirror keeps the last bytes read on screen, tried again every
// few milliseconds until the file can be read, then redrawn. A file too large to mirror is
// opened for each page read instead (page_file to page_read). A pipe or a device is read
// whole, up to max_stream_bytes, into a scratch file at start-up. Start with Image::open.
#include "image.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include <fcntl.h>
#include <io.h>
#define NOGDI // its BITMAP would clash with the one viewer.h names
#include <windows.h>

#include "arguments.h"
#include "console.h"
#include "quoting.h"

// A file's size and times, a symbolic link's target's; zeros when there is no file.
struct FileData {
  DWORD size_high = 0, size_low = 0;
  FILETIME written{}, created{};
};

// How a mirrored file is followed: the changes to its directory, and the next try to copy it.
struct Follow {
  HANDLE change = INVALID_HANDLE_VALUE; // the directory's change notification
  FileData copied;                      // the file as it was when last copied
  FileData seen;                        // the file as it was at the last look
  HANDLE timer = nullptr;               // the next try, while the mirror waits for the file
  ULONGLONG last_change = 0;            // GetTickCount64 when a change was last seen
  bool stale = false;                   // a change came since the mirror was copied
  bool waiting = false;                 // the timer runs
};

struct Image::Kept {
  std::wstring path;          // the file; empty for a stream
  std::FILE *file = nullptr;  // the page's stream, the mirror, or the stream's copy
  std::FILE *empty = nullptr; // a file's page when the file cannot be opened: empty_stream
  bool mirrored = false;      // `file` is the mirror for the whole session
  Follow follow;
};

namespace {

constexpr DWORD full_sharing = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The words the other systems use for the refusals a user meets most.
struct Reason {
  DWORD code;
  const char *words;
};
constexpr Reason reasons[] = {
    {ERROR_FILE_NOT_FOUND, "No such file or directory"},
    {ERROR_PATH_NOT_FOUND, "No such file or directory"},
    {ERROR_INVALID_NAME, "No such file or directory"},
    {ERROR_ACCESS_DENIED, "Permission denied"},
    {ERROR_SHARING_VIOLATION, "Permission denied"},
    {ERROR_DIRECTORY, "Is a directory"},
    {ERROR_NOT_ENOUGH_MEMORY, "Cannot allocate memory"},
};

std::string cannot_open(const std::string &path, DWORD code) {
  std::string words = "Windows error " + std::to_string(code);
  for (const Reason &reason : reasons)
    if (reason.code == code)
      words = reason.words;
  return "cannot open '" + windows_escaped(path) + "': " + words;
}

HANDLE open_shared(const std::wstring &path) {
  return CreateFileW(path.c_str(), GENERIC_READ, full_sharing, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

// An unbuffered stream over `handle`, which it then owns: a page is one read of the file as
// it is now, never stale bytes that a buffer kept from the page before.
std::FILE *stream_of(HANDLE handle) {
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
  if (fd < 0) {
    CloseHandle(handle);
    return nullptr;
  }
  std::FILE *stream = _fdopen(fd, "rb");
  if (stream == nullptr) {
    _close(fd);
    return nullptr;
  }
  std::setvbuf(stream, nullptr, _IONBF, 0);
  return stream;
}

// A file of the system's temporary folder that goes when it is closed.
HANDLE scratch_file() {
  wchar_t folder[MAX_PATH + 1], name[MAX_PATH + 1];
  if (GetTempPathW(MAX_PATH + 1, folder) == 0 || GetTempFileNameW(folder, L"tv", 0, name) == 0)
    return INVALID_HANDLE_VALUE;
  return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, full_sharing, nullptr, CREATE_ALWAYS,
                     FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
}

// Copies what `stream` gives until its end, or its first max_stream_bytes, into a scratch file,
// rewound; INVALID_HANDLE_VALUE with `error` set when it cannot be read or kept.
HANDLE copy_stream(HANDLE stream, const std::string &path, std::string &error) {
  const HANDLE copy = scratch_file();
  if (copy == INVALID_HANDLE_VALUE) {
    error = cannot_open(path, GetLastError());
    return copy;
  }
  const auto refuse = [&](std::string why) {
    error = std::move(why);
    CloseHandle(copy);
    return INVALID_HANDLE_VALUE;
  };
  std::vector<char> chunk(1 << 16);
  for (long long total = 0; total < max_stream_bytes;) {
    const auto room = static_cast<DWORD>(
        std::min(static_cast<long long>(chunk.size()), max_stream_bytes - total));
    DWORD got = 0, wrote = 0;
    if (!ReadFile(stream, chunk.data(), room, &got, nullptr)) {
      if (GetLastError() != ERROR_BROKEN_PIPE) // the writer closed its end
        return refuse(cannot_open(path, GetLastError()));
      got = 0;
    }
    if (got == 0)
      break;
    if (!WriteFile(copy, chunk.data(), got, &wrote, nullptr) || wrote != got)
      return refuse(cannot_open(path, GetLastError()));
    if ((total += got) == max_stream_bytes) // the rest is never read
      put_error("tileview: " + windows_escaped(path) + ": " + stream_cut_note + "\n");
  }
  SetFilePointer(copy, 0, nullptr, FILE_BEGIN);
  return copy;
}

// The stream a page is read from when the file cannot be opened for it (deleted, and not yet
// written anew): it has no bytes, so the page shows the light grey of positions past the end.
// Opened with the image, so that no page can find itself without a stream.
std::FILE *empty_stream() {
  return _wfopen(L"NUL", L"rb");
}

// The largest file kept in a mirror, as it is when the image is opened; a larger one is
// opened for each page.
constexpr LONGLONG mirror_limit = 64LL << 20;
// How long a directory must be quiet before the file is opened to copy it: shorter than the
// watch's 50 ms, so that the redraw the watch asks for finds the changes settled.
constexpr ULONGLONG settle_ms = 40;
// How soon a file that could not be read (held by a writer, changes not settled) is tried again.
constexpr LONGLONG retry_100ns = 25 * 10000;

// The same folder twice, whatever the case and the form of its names; a name too long for
// MAX_PATH is never the temporary folder's.
bool same_directory(const std::wstring &one, const std::wstring &other) {
  wchar_t full_one[MAX_PATH], full_other[MAX_PATH];
  const auto full = [](const std::wstring &path, wchar_t *out) {
    const DWORD length = GetFullPathNameW(path.c_str(), MAX_PATH, out, nullptr);
    return length != 0 && length < MAX_PATH;
  };
  return full(one, full_one) && full(other, full_other) &&
         CompareStringOrdinal(full_one, -1, full_other, -1, TRUE) == CSTR_EQUAL;
}

// Copies `from` into the mirror `to` from its first byte, and cuts the mirror there.
bool copy_whole(HANDLE from, HANDLE to) {
  std::vector<char> chunk(1 << 16);
  SetFilePointer(to, 0, nullptr, FILE_BEGIN);
  for (;;) {
    DWORD got = 0, wrote = 0;
    if (!ReadFile(from, chunk.data(), static_cast<DWORD>(chunk.size()), &got, nullptr))
      return false;
    if (got == 0)
      return SetEndOfFile(to) != 0;
    if (!WriteFile(to, chunk.data(), got, &wrote, nullptr) || wrote != got)
      return false;
  }
}

// Read through a handle without any access to the file's bytes, so no writer is refused for it.
FileData file_data(const std::wstring &path) {
  FileData data;
  const HANDLE file = CreateFileW(path.c_str(), 0, full_sharing, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return data;
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileInformationByHandle(file, &info))
    data = {info.nFileSizeHigh, info.nFileSizeLow, info.ftLastWriteTime, info.ftCreationTime};
  CloseHandle(file);
  return data;
}

bool same_file_data(const FileData &one, const FileData &other) {
  return one.size_high == other.size_high && one.size_low == other.size_low &&
         CompareFileTime(&one.written, &other.written) == 0 &&
         CompareFileTime(&one.created, &other.created) == 0;
}

// Notes the changes the directory has had since the last look. The file's own size and times
// are looked at too: the notification sees nothing once its directory is removed and made
// again, and the watch, which follows that, asks for the page, which must then be copied anew.
// A change seen in them is as recent as a notification: the notification of a write can come
// a moment after the write's times do, and a copy started in that moment would meet the
// writer's next open.
void look_for_changes(const std::wstring &path, Follow &follow) {
  while (WaitForSingleObject(follow.change, 0) == WAIT_OBJECT_0) {
    FindNextChangeNotification(follow.change);
    follow.stale = true;
    follow.last_change = GetTickCount64();
  }
  const FileData now = file_data(path);
  if (!same_file_data(now, follow.seen)) {
    follow.seen = now;
    follow.last_change = GetTickCount64();
  }
  if (!same_file_data(now, follow.copied))
    follow.stale = true;
}

// Copies the file into the mirror, once its changes have settled and no writer holds it; a
// file that is gone gives an empty mirror, the light grey of past the end. False when it must
// be tried again.
bool copy_when_settled(const std::wstring &path, std::FILE *mirror, Follow &follow) {
  if (GetTickCount64() - follow.last_change < settle_ms)
    return false;
  const FileData before = file_data(path);
  const HANDLE mirror_handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(mirror)));
  const HANDLE file = open_shared(path);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    if (code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND)
      return false; // held by a writer, or for a moment not ours to read
    SetFilePointer(mirror_handle, 0, nullptr, FILE_BEGIN);
    SetEndOfFile(mirror_handle);
  } else {
    const bool copied = copy_whole(file, mirror_handle);
    CloseHandle(file);
    if (!copied)
      return false;
  }
  follow.stale = false;
  follow.copied = follow.seen = before; // a write while it was copied shows at the next look
  return true;
}

void try_again_soon(Follow &follow) {
  LARGE_INTEGER due;
  due.QuadPart = -retry_100ns; // negative: from now
  follow.waiting = SetWaitableTimer(follow.timer, &due, 0, nullptr, nullptr, FALSE) != 0;
}

// A mirror of the file at `path`, the change notification and the timer that keep it; false
// when the file is too large, its directory cannot be watched or is the temporary folder
// itself (where the mirror's own writes would be changes).
bool start_mirror(const std::wstring &path, Follow &follow, std::FILE *&mirror) {
  LARGE_INTEGER size{};
  const HANDLE file = open_shared(path);
  const bool small =
      file != INVALID_HANDLE_VALUE && GetFileSizeEx(file, &size) && size.QuadPart <= mirror_limit;
  if (file != INVALID_HANDLE_VALUE)
    CloseHandle(file);
  wchar_t temporary[MAX_PATH + 1];
  if (!small || GetTempPathW(MAX_PATH + 1, temporary) == 0 ||
      same_directory(temporary, directory_of(path)))
    return false;
  follow.change = FindFirstChangeNotificationW(
      directory_of(path).c_str(), FALSE,
      FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE);
  follow.timer = CreateWaitableTimerW(nullptr, TRUE, nullptr);
  const HANDLE scratch = scratch_file();
  mirror = scratch != INVALID_HANDLE_VALUE ? stream_of(scratch) : nullptr;
  return follow.change != INVALID_HANDLE_VALUE && follow.timer != nullptr && mirror != nullptr &&
         copy_when_settled(path, mirror, follow);
}

// Opens `path` for reading; a stream comes back as its rewound copy, with `copied` set.
// INVALID_HANDLE_VALUE with the message for the user in `error` when it cannot be shown.
HANDLE open_checked(const std::string &path, bool &copied, std::string &error) {
  const std::wstring wide = system_path(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    error = cannot_open(path, ERROR_DIRECTORY);
    return INVALID_HANDLE_VALUE;
  }
  const HANDLE handle = open_shared(wide);
  if (handle == INVALID_HANDLE_VALUE) {
    error = cannot_open(path, GetLastError());
    return handle;
  }
  copied = GetFileType(handle) != FILE_TYPE_DISK;
  if (!copied)
    return handle;
  const HANDLE copy = copy_stream(handle, path, error);
  CloseHandle(handle);
  return copy;
}

} // namespace

std::unique_ptr<Image> Image::open(const std::string &path, std::string &error) {
  bool copied = false;
  const HANDLE handle = open_checked(path, copied, error);
  if (handle == INVALID_HANDLE_VALUE)
    return nullptr;
  if (copied) { // a stream's copy is the image's for the whole session
    std::FILE *file = stream_of(handle);
    if (file == nullptr)
      error = cannot_open(path, ERROR_NOT_ENOUGH_MEMORY);
    return file == nullptr ? nullptr : std::make_unique<Image>(file);
  }
  CloseHandle(handle); // a file is opened again for each page
  std::FILE *empty = empty_stream();
  if (empty == nullptr) {
    error = cannot_open(path, GetLastError());
    return nullptr;
  }
  auto image = std::make_unique<Image>(nullptr);
  Kept &kept = *image->kept_;
  kept.path = system_path(path);
  kept.empty = empty;
  kept.mirrored = start_mirror(kept.path, kept.follow, kept.file);
  if (!kept.mirrored && kept.file != nullptr) {
    std::fclose(kept.file); // opened for each page instead
    kept.file = nullptr;
  }
  return image;
}

Image::Image(std::FILE *file) : kept_(std::make_unique<Kept>()) {
  kept_->file = file;
}

Image::~Image() {
  for (std::FILE *stream : {kept_->file, kept_->empty})
    if (stream != nullptr)
      std::fclose(stream);
  if (kept_->follow.change != INVALID_HANDLE_VALUE)
    FindCloseChangeNotification(kept_->follow.change);
  if (kept_->follow.timer != nullptr)
    CloseHandle(kept_->follow.timer);
}

// A stream is read whole when it is opened.
void Image::settle(const ViewState &) {}

std::FILE *Image::page_file() {
  if (kept_->path.empty())
    return kept_->file;
  if (kept_->mirrored) {
    Follow &follow = kept_->follow;
    look_for_changes(kept_->path, follow);
    if (follow.stale && !copy_when_settled(kept_->path, kept_->file, follow))
      try_again_soon(follow);
    return kept_->file;
  }
  page_read();
  const HANDLE handle = open_shared(kept_->path);
  kept_->file = handle != INVALID_HANDLE_VALUE ? stream_of(handle) : nullptr;
  return kept_->file != nullptr ? kept_->file : kept_->empty;
}

void Image::page_read() {
  if (kept_->path.empty() || kept_->mirrored || kept_->file == nullptr)
    return; // a stream's copy and a mirror stay open: they are the image
  std::fclose(kept_->file);
  kept_->file = nullptr;
}

// The timer only while the mirror waits for the file: once fired it stays signalled.
std::span<const WaitHandle> Image::handles() const {
  return kept_->follow.waiting ? std::span(&kept_->follow.timer, 1) : std::span<HANDLE>();
}

// The changes are looked for at every wake, the watch's included, so that each is seen when
// it comes; the file is copied again when the timer fires, and the page redrawn from it.
bool Image::wants_redraw(const ViewState &) {
  Follow &follow = kept_->follow;
  if (!kept_->mirrored)
    return false;
  look_for_changes(kept_->path, follow);
  if (!follow.waiting || WaitForSingleObject(follow.timer, 0) != WAIT_OBJECT_0)
    return false;
  follow.waiting = false;
  if (follow.stale && copy_when_settled(kept_->path, kept_->file, follow))
    return true;
  if (follow.stale)
    try_again_soon(follow);
  return false;
}

namespace {

// A reader with handles of its own: a file too large to mirror opened afresh at each look and
// let go after the pass, as a page is, or the mirror or the stream's copy opened again
// (ReOpenFile) with a file pointer of its own, so that its reads never move the page's.
class Win32Reader : public ImageReader {
public:
  Win32Reader(std::wstring path, HANDLE copy) : path_(std::move(path)), handle_(copy) {}
  ~Win32Reader() override { close(); }
  std::int64_t look() override {
    if (!path_.empty()) {
      close();
      handle_ = open_shared(path_);
    }
    LARGE_INTEGER size{};
    return handle_ != INVALID_HANDLE_VALUE && GetFileSizeEx(handle_, &size) ? size.QuadPart : 0;
  }
  std::size_t read(std::int64_t position, std::uint8_t *into, std::size_t count) override {
    if (handle_ == INVALID_HANDLE_VALUE && !path_.empty())
      handle_ = open_shared(path_); // let go of while the worker stood aside
    std::size_t got = 0;
    while (handle_ != INVALID_HANDLE_VALUE && got < count) {
      OVERLAPPED at{};
      const auto from = static_cast<std::uint64_t>(position) + got;
      at.Offset = static_cast<DWORD>(from);
      at.OffsetHigh = static_cast<DWORD>(from >> 32);
      DWORD part = 0;
      if (!ReadFile(handle_, into + got, static_cast<DWORD>(count - got), &part, &at) || part == 0)
        break;
      got += part;
    }
    return got;
  }
  void let_go() override {
    if (!path_.empty())
      close();
  }

private:
  void close() {
    if (handle_ != INVALID_HANDLE_VALUE)
      CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }
  std::wstring path_; // a file's; empty for a stream's copy
  HANDLE handle_;
};

} // namespace

std::unique_ptr<ImageReader> Image::reader() const {
  if (!kept_->path.empty() && !kept_->mirrored)
    return std::make_unique<Win32Reader>(kept_->path, INVALID_HANDLE_VALUE);
  // A stream's copy or a file's mirror, never the file itself, which a writer may want to
  // itself at any moment of the map's pass.
  const auto copy = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(kept_->file)));
  const HANDLE own = ReOpenFile(copy, GENERIC_READ, full_sharing, 0);
  return own == INVALID_HANDLE_VALUE ? nullptr : std::make_unique<Win32Reader>(std::wstring(), own);
}
