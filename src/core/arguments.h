// The command line and file names in the system's own terms: the arguments as UTF-8, the
// characters that end a directory in a path, files opened by UTF-8 name, and on Windows
// (arguments_win32.cpp) the wide strings its calls take. Windows gives argv in the ANSI code
// page, so there the wide command line takes its place; in the browser the page's address and
// the file given are the command line (web/arguments_web.cpp); elsewhere argv already is the
// bytes the user typed. command_word quotes a word the way the system's command line reads it
// back.
#pragma once

#include <cstdio>
#include <string>

#include "quoting.h"

#ifdef _WIN32
constexpr const char *path_separators = "/\\";
void utf8_command_line(int &argc, char **&argv); // argv then lives as long as the program
std::wstring widen(const std::string &utf8);     // for the calls that end in W
std::string narrow(const std::wstring &wide);    // what the calls that end in W give back
// A file name for the calls that end in W: one of MAX_PATH characters or more in the \\?\ form,
// which they take at any length whatever the system's long path setting.
std::wstring system_path(const std::string &utf8_path);
// The directory that holds `path`, as FindFirstChangeNotificationW takes it: "." for a bare
// name, the root with its backslash.
std::wstring directory_of(const std::wstring &path);
std::FILE *open_file(const std::string &utf8_path, const char *mode);
std::FILE *binary_stdout(); // standard output, its line ends left as they are written
inline std::string command_word(const std::string &text) {
  return windows_word(text);
}
#else
constexpr const char *path_separators = "/";
#ifdef __EMSCRIPTEN__
// The page's command line (web/arguments_web.cpp): the program starts with the page and waits
// here for the first file given, then reads the page's address and the file's name.
void utf8_command_line(int &argc, char **&argv);
#else
inline void utf8_command_line(int &, char **&) {}
#endif
inline std::FILE *open_file(const std::string &utf8_path, const char *mode) {
  return std::fopen(utf8_path.c_str(), mode);
}
inline std::FILE *binary_stdout() {
  return stdout;
}
inline std::string command_word(const std::string &text) {
  return shell_word(text);
}
#endif
