// The command line and file names on Windows: see arguments.h. The wide command line that
// Windows keeps is split the way the C runtime splits it, then each argument becomes UTF-8.
#include "arguments.h"

#include <vector>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

std::string narrow(const std::wstring &wide) {
  const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                         nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), length,
                      nullptr, nullptr);
  return text;
}

std::wstring widen(const std::string &text) {
  const int length =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

std::wstring system_path(const std::string &utf8_path) {
  const std::wstring path = widen(utf8_path);
  if (path.size() < MAX_PATH || path.starts_with(L"\\\\?\\"))
    return path;
  // Windows takes the \\?\ form as it is, unparsed: so it must be absolute with backslashes
  // only, as GetFullPathNameW makes it.
  const DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  std::wstring full(size, L'\0');
  if (size == 0 || GetFullPathNameW(path.c_str(), size, full.data(), nullptr) == 0)
    return path;
  full.resize(wcslen(full.c_str()));
  if (full.starts_with(L"\\\\")) // \\server\share\...
    return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

std::wstring directory_of(const std::wstring &path) {
  const std::size_t end = path.find_last_of(L"/\\");
  if (end == std::wstring::npos)
    return L".";
  return end == 0 || path[end - 1] == L':' ? path.substr(0, end + 1) : path.substr(0, end);
}

void utf8_command_line(int &argc, char **&argv) {
  int count = 0;
  wchar_t **wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr)
    return; // the ANSI argv is still there
  static std::vector<std::string> arguments;
  static std::vector<char *> pointers;
  for (int i = 0; i < count; ++i)
    arguments.push_back(narrow(wide[i]));
  LocalFree(wide);
  for (std::string &argument : arguments)
    pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  argc = count;
  argv = pointers.data();
}

std::FILE *open_file(const std::string &utf8_path, const char *mode) {
  return _wfopen(system_path(utf8_path).c_str(), widen(mode).c_str());
}

std::FILE *binary_stdout() {
  _setmode(_fileno(stdout), _O_BINARY);
  return stdout;
}
