// A file the program writes (--png and the like), written whole or not at all: the bytes go
// to a temporary file in the target's directory, which replaces the target only once every
// byte is written and the file closed. Each system has its half (x11/output_file_posix.cpp,
// windows/output_file_win32.cpp). Start with OutputFile::open.
#pragma once

#include <cstdio>
#include <string>

class OutputFile {
public:
  OutputFile() = default;
  ~OutputFile(); // an output that was never committed is removed, the target left as it was
  OutputFile(const OutputFile &) = delete;
  OutputFile &operator=(const OutputFile &) = delete;

  // Opens the output for `path`; "-" is standard output. A path that names something other
  // than a regular file (a device, a FIFO) is written in place, as there is nothing to keep.
  // False with the message for the user in `error`.
  bool open(const std::string &path, std::string &error);

  // Where the bytes go, between a successful open and commit.
  std::FILE *stream() const { return file_; }

  // Finishes the output: flushed for standard output; otherwise closed and put in place of
  // the target. False with the message for the user in `error`; then the target is as it was.
  bool commit(std::string &error);

  // "cannot write 'NAME': WHY", or "cannot write standard output: WHY".
  std::string cannot_write(const std::string &why) const;

private:
  // The system's half: the temporary file beside the target (or the target itself when it is
  // no regular file); closing it and putting it in place; closing and removing it.
  bool open_temporary(std::string &why);
  bool finish_temporary(std::string &why);
  void discard();

  std::string path_;      // as the user named it
  std::string target_;    // the file that is replaced (a symbolic link's target)
  std::string temporary_; // empty when writing in place or to standard output
  std::FILE *file_ = nullptr;
  bool to_stdout_ = false;
};
