// The command line and file names in the system's own terms: the arguments as UTF-8, the
// characters that end a directory in a path, and on Windows (arguments_win32.cpp) the wide
// strings its calls take. Windows gives argv in the ANSI code page, so the wide command line
// is converted there; elsewhere argv already is the bytes the user typed.
#pragma once

#include <string>
#include <vector>

#ifdef _WIN32
constexpr const char *path_separators = "/\\";
std::vector<std::string> utf8_arguments(int argc, char **argv);
std::wstring widen(const std::string &utf8); // for the calls that end in W
#else
constexpr const char *path_separators = "/";
inline std::vector<std::string> utf8_arguments(int argc, char **argv) {
  return {argv, argv + argc};
}
#endif
