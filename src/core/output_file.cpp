// The system-neutral half of OutputFile: standard output and the messages. The temporary
// file itself is each system's (x11/output_file_posix.cpp, windows/output_file_win32.cpp).
#include "output_file.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#include "arguments.h"
#include "quoting.h"

std::string OutputFile::cannot_write(const std::string &why) const {
  // Appended piece by piece: GCC 12 at -O3 warns (-Wrestrict) on "'" + std::string.
  std::string message = "cannot write ";
  if (to_stdout_) {
    message += "standard output";
  } else {
    message += '\'';
    message += shown_name(path_);
    message += '\'';
  }
  message += ": ";
  message += why;
  return message;
}

bool OutputFile::open(const std::string &path, std::string &error) {
#ifdef SIGPIPE
  // A reader that goes away (`| head -c 10`) and a file size limit (`ulimit -f`) are write
  // errors to report, with the temporary file removed, not a silent death.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
#endif
  path_ = path;
  to_stdout_ = path == "-";
  if (to_stdout_) {
    file_ = binary_stdout();
    return true;
  }
  std::string why;
  if (!open_temporary(why)) {
    error = cannot_write(why);
    return false;
  }
  return true;
}

bool OutputFile::commit(std::string &error) {
  if (file_ == nullptr) {
    error = cannot_write("not open");
    return false;
  }
  if (to_stdout_) {
    const bool flushed = std::fflush(file_) == 0 && std::ferror(file_) == 0;
    if (!flushed)
      error = cannot_write(std::strerror(errno));
    file_ = nullptr;
    return flushed;
  }
  std::string why;
  if (!finish_temporary(why)) {
    error = cannot_write(why);
    return false;
  }
  return true;
}

OutputFile::~OutputFile() {
  if (file_ != nullptr && !to_stdout_)
    discard();
}
