// Opening the image on Windows: see image.h. A file is opened with every kind of sharing and
// only for as long as a page read needs (page_file to page_read), so that an assembler or a
// linker can rewrite, replace or delete it while it is shown. A pipe or a device is read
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

struct Image::Kept {
  std::wstring path;          // the file, opened afresh for every page; empty for a stream
  std::FILE *file = nullptr;  // the page's stream, or the stream's copy for the whole session
  std::FILE *empty = nullptr; // a file's page when the file cannot be opened: empty_stream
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

// Opens `path` for reading; a stream comes back as its rewound copy, with `copied` set.
// INVALID_HANDLE_VALUE with the message for the user in `error` when it cannot be shown.
HANDLE open_checked(const std::string &path, bool &copied, std::string &error) {
  const std::wstring wide = widen(path);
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
  image->kept_->path = widen(path);
  image->kept_->empty = empty;
  return image;
}

Image::Image(std::FILE *file) : kept_(std::make_unique<Kept>(Kept{{}, file})) {}

Image::~Image() {
  for (std::FILE *stream : {kept_->file, kept_->empty})
    if (stream != nullptr)
      std::fclose(stream);
}

// A stream is read whole when it is opened.
void Image::settle(const ViewState &) {}

std::FILE *Image::page_file() {
  if (kept_->path.empty())
    return kept_->file;
  page_read();
  const HANDLE handle = open_shared(kept_->path);
  kept_->file = handle != INVALID_HANDLE_VALUE ? stream_of(handle) : nullptr;
  return kept_->file != nullptr ? kept_->file : kept_->empty;
}

void Image::page_read() {
  if (kept_->path.empty() || kept_->file == nullptr)
    return; // a stream's copy stays open: it is the image
  std::fclose(kept_->file);
  kept_->file = nullptr;
}

std::span<const WaitHandle> Image::handles() const {
  return {};
}

bool Image::wants_redraw(const ViewState &) {
  return false;
}
