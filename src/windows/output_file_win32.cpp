// OutputFile on Windows: a temporary file created beside the target under a name of its own
// (the target's name, the process id, ".tmp"), moved over the target with MoveFileExW once it
// is closed. Start with open_temporary.
#include "output_file.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "arguments.h"

namespace {

std::string system_message(DWORD code) {
  char text[256] = {};
  FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                 sizeof text, nullptr);
  std::string message = text;
  while (!message.empty() && std::strchr("\r\n .", message.back()) != nullptr)
    message.pop_back();
  return message;
}

// True when `path` names something that exists and is no file on a disk (NUL, CON, a pipe).
bool names_a_device(const std::string &path) {
  HANDLE handle =
      CreateFileW(widen(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE)
    return false;
  const bool device = GetFileType(handle) != FILE_TYPE_DISK;
  CloseHandle(handle);
  return device;
}

// Creates `path`, which must not exist yet, for writing; nullptr with the cause in `why`.
std::FILE *create_new(const std::string &path, std::string &why) {
  HANDLE handle = CreateFileW(widen(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    why = system_message(GetLastError());
    return nullptr;
  }
  const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY);
  std::FILE *file = descriptor < 0 ? nullptr : _fdopen(descriptor, "wb");
  if (file == nullptr) {
    why = std::strerror(errno);
    descriptor < 0 ? CloseHandle(handle) : _close(descriptor);
    DeleteFileW(widen(path).c_str());
  }
  return file;
}

} // namespace

bool OutputFile::open_temporary(std::string &why) {
  target_ = path_;
  if (names_a_device(path_)) {
    file_ = open_file(path_, "wb");
    if (file_ == nullptr)
      why = std::strerror(errno);
    return file_ != nullptr;
  }
  const std::string name = target_ + "." + std::to_string(GetCurrentProcessId()) + ".tmp";
  file_ = create_new(name, why);
  if (file_ != nullptr)
    temporary_ = name;
  return file_ != nullptr;
}

bool OutputFile::finish_temporary(std::string &why) {
  const bool written = std::ferror(file_) == 0;
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  if (!written || !closed) {
    why = std::strerror(errno != 0 ? errno : EIO);
  } else if (temporary_.empty() ||
             MoveFileExW(widen(temporary_).c_str(), widen(target_).c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    temporary_.clear();
    return true;
  } else {
    why = system_message(GetLastError());
  }
  discard();
  return false;
}

void OutputFile::discard() {
  if (file_ != nullptr)
    std::fclose(file_);
  file_ = nullptr;
  if (!temporary_.empty())
    DeleteFileW(widen(temporary_).c_str());
  temporary_.clear();
}
