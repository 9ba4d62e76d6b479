// The command line and file names in the system's own terms: the arguments as UTF-8, the
// characters that end a directory in a path, and on Windows (arguments_win32.cpp) the wide
// strings its calls take. Windows gives argv in the ANSI code page, so there the wide command
// line takes its place; elsewhere argv already is the bytes the user typed.
#pragma once

#include <string>

#ifdef _WIN32
constexpr const char *path_separators = "/\\";
void utf8_command_line(int &argc, char **&argv); // argv then lives as long as the program
std::wstring widen(const std::string &utf8);     // for the calls that end in W
#else
constexpr const char *path_separators = "/";
inline void utf8_command_line(int &, char **&) {}
#endif
