// A Windows program that the Wine tests run beside tileview.exe, for what only a Windows
// program can do: start it as Explorer does, give it a console and read that console back,
// open its image exclusively as a writer does, and size its window as a user does. Start with main:
// one command a run.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <windows.h>

namespace {

std::string narrow(const std::wstring &wide) {
  const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                         nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), length,
                      nullptr, nullptr);
  return text;
}

// The command line from argument `first` on, as this program was given it.
std::wstring rest_of_command_line(int first) {
  const wchar_t *line = GetCommandLineW();
  for (int skipped = 0; skipped < first; ++skipped) {
    bool quoted = false;
    for (; *line != 0 && (quoted || (*line != L' ' && *line != L'\t')); ++line)
      quoted = *line == L'"' ? !quoted : quoted;
    while (*line == L' ' || *line == L'\t')
      ++line;
  }
  return line;
}

// Runs the command line, waits for it and returns its exit status.
int run(std::wstring line, DWORD flags, STARTUPINFOW &start) {
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr, &start,
                      &process)) {
    std::fprintf(stderr, "wine_helper: cannot start (Windows error %lu)\n", GetLastError());
    return 125;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 0;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<int>(status);
}

// As Explorer starts a console program: with a console of its own, and no other handles.
int as_from_explorer() {
  STARTUPINFOW start{};
  start.cb = sizeof start;
  return run(rest_of_command_line(2), CREATE_NEW_CONSOLE, start);
}

// As a shell in a console starts it: the two share a console, which is then printed, its
// lines without their trailing blanks, and the status after them.
int in_a_console() {
  const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE); // the test's own pipe
  FreeConsole();
  AllocConsole();
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  const HANDLE screen =
      CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  &inherited, OPEN_EXISTING, 0, nullptr);
  const HANDLE keyboard =
      CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  &inherited, OPEN_EXISTING, 0, nullptr);
  SetConsoleScreenBufferSize(screen, COORD{1000, 50}); // long lines stay one line
  STARTUPINFOW start{};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = keyboard;
  start.hStdOutput = screen;
  start.hStdError = screen;
  const int status = run(rest_of_command_line(2), 0, start);
  CONSOLE_SCREEN_BUFFER_INFO info{};
  GetConsoleScreenBufferInfo(screen, &info);
  std::string shown;
  for (SHORT row = 0; row <= info.dwCursorPosition.Y; ++row) {
    std::wstring line(static_cast<std::size_t>(info.dwSize.X), L' ');
    DWORD read = 0;
    ReadConsoleOutputCharacterW(screen, line.data(), info.dwSize.X, COORD{0, row}, &read);
    line.resize(line.find_last_not_of(L' ') + 1);
    if (!line.empty())
      shown += narrow(line) + "\n";
  }
  shown += "status " + std::to_string(status) + "\n";
  DWORD written = 0;
  WriteFile(output, shown.data(), static_cast<DWORD>(shown.size()), &written, nullptr);
  return 0;
}

// Runs the UTF-8 line in FILE through cmd.exe, as if typed at its prompt, and returns its
// status; the standard handles are this program's.
int through_cmd(const wchar_t *file) {
  std::FILE *in = _wfopen(file, L"rb");
  if (in == nullptr)
    return 125;
  std::string line;
  for (int c; (c = std::fgetc(in)) != EOF;)
    line += static_cast<char>(c);
  std::fclose(in);
  const int length =
      MultiByteToWideChar(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), wide.data(), length);
  STARTUPINFOW start{};
  start.cb = sizeof start;
  return run(L"cmd.exe /c " + wide, 0, start);
}

// Opens PATH for writing with no sharing COUNT times, writing its first byte anew each time
// (a pause of a millisecond between), and prints how many opens were refused.
int open_exclusively(const wchar_t *path, int count) {
  int refused = 0;
  for (int i = 0; i < count; ++i) {
    const HANDLE file =
        CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      ++refused;
    } else {
      const char byte = static_cast<char>(i);
      DWORD written = 0;
      WriteFile(file, &byte, 1, &written, nullptr);
      CloseHandle(file);
    }
    Sleep(1);
  }
  std::printf("refused %d of %d\n", refused, count);
  return 0;
}

// Opens PATH with no sharing, fills it with BYTE, says "held" and keeps it until the file
// RELEASE exists.
int hold(const wchar_t *path, int byte, const wchar_t *release) {
  const HANDLE file =
      CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    std::printf("refused\n");
    return 1;
  }
  const std::vector<char> bytes(GetFileSize(file, nullptr), static_cast<char>(byte));
  DWORD written = 0;
  WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  std::printf("held\n");
  std::fflush(stdout);
  while (GetFileAttributesW(release) == INVALID_FILE_ATTRIBUTES)
    Sleep(5);
  CloseHandle(file);
  return 0;
}

// Gives tileview's window a client area of WIDTH x HEIGHT, as a user dragging its edge does;
// true when it took the size.
bool try_size_window(int width, int height) {
  const HWND window = FindWindowW(L"tileview", nullptr);
  if (window == nullptr)
    return false;
  RECT outer{0, 0, width, height};
  AdjustWindowRectEx(&outer, static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE)));
  return SetWindowPos(window, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
                      SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE) != 0;
}

// Under Wine a busy wineserver can miss the window for a moment: tried again for up to 5 s.
int size_window(int width, int height) {
  for (const ULONGLONG until = GetTickCount64() + 5000; GetTickCount64() < until; Sleep(20))
    if (try_size_window(width, height))
      return 0;
  return 1;
}

} // namespace

int main() {
  int count = 0;
  wchar_t **argv = CommandLineToArgvW(GetCommandLineW(), &count);
  const std::wstring command = count > 1 ? argv[1] : L"";
  if (command == L"explorer" && count > 2)
    return as_from_explorer();
  if (command == L"console" && count > 2)
    return in_a_console();
  if (command == L"cmd" && count == 3)
    return through_cmd(argv[2]);
  if (command == L"exclusive" && count == 4)
    return open_exclusively(argv[2], _wtoi(argv[3]));
  if (command == L"hold" && count == 5)
    return hold(argv[2], _wtoi(argv[3]), argv[4]);
  if (command == L"size" && count == 4)
    return size_window(_wtoi(argv[2]), _wtoi(argv[3]));
  std::fprintf(stderr,
               "usage: wine_helper explorer|console COMMAND..., cmd FILE, exclusive PATH COUNT, "
               "hold PATH BYTE RELEASE, size WIDTH HEIGHT\n");
  return 2;
}
