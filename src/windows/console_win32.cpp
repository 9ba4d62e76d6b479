// The console on Windows: see console.h. A console program started from Explorer gets a
// console of its own, which settle_console lets go of at once (at most a flash); started from
// cmd.exe, PowerShell or Windows Terminal it shares the shell's, which waits for it. Text for
// a console goes through WriteConsoleW, so names keep every character whatever the console's
// code page; without a console, errors show in a message box. Start with settle_console.
#include "console.h"

#include <array>

#include <windows.h>
// commdlg.h after windows.h, which it needs.
#include <commdlg.h>

#include "arguments.h"

namespace {

// Where each stream's text goes, found once by settle_console.
enum class Sink { console, bytes, none };
Sink output_sink = Sink::bytes, error_sink = Sink::bytes;
bool from_desktop = false;

bool is_console(HANDLE handle) {
  DWORD mode = 0;
  return GetConsoleMode(handle, &mode) != 0;
}

// A file or a pipe that whoever started the program gave it.
bool is_redirected(HANDLE handle) {
  const DWORD type = GetFileType(handle);
  return type == FILE_TYPE_DISK || type == FILE_TYPE_PIPE;
}

Sink sink_of(DWORD which, bool console_kept) {
  const HANDLE handle = GetStdHandle(which);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE)
    return Sink::none;
  if (console_kept && is_console(handle))
    return Sink::console;
  return is_redirected(handle) || (console_kept && GetFileType(handle) == FILE_TYPE_CHAR)
             ? Sink::bytes // NUL is a character device too
             : Sink::none;
}

bool write_console(DWORD which, const std::string &text) {
  const std::wstring wide = widen(text);
  DWORD written = 0;
  return WriteConsoleW(GetStdHandle(which), wide.data(), static_cast<DWORD>(wide.size()), &written,
                       nullptr) != 0;
}

bool write_bytes(std::FILE *stream, const std::string &text) {
  return std::fputs(text.c_str(), stream) >= 0 && std::fflush(stream) == 0;
}

void message_box(const std::string &text, UINT icon) {
  MessageBoxW(nullptr, widen(text).c_str(), L"tileview", MB_OK | icon | MB_SETFOREGROUND);
}

} // namespace

void settle_console() {
  std::array<DWORD, 2> processes{};
  const DWORD sharing = GetConsoleProcessList(processes.data(), processes.size());
  // One process: the console was made for this one. None: started without a console.
  const bool console_kept = sharing > 1;
  output_sink = sink_of(STD_OUTPUT_HANDLE, console_kept);
  error_sink = sink_of(STD_ERROR_HANDLE, console_kept);
  if (sharing == 1)
    FreeConsole();
  from_desktop = !console_kept && error_sink == Sink::none;
}

bool started_from_desktop() {
  return from_desktop;
}

void put_error(const std::string &text) {
  switch (error_sink) {
  case Sink::console:
    write_console(STD_ERROR_HANDLE, text);
    break;
  case Sink::bytes:
    write_bytes(stderr, text);
    break;
  case Sink::none:
    message_box(text, MB_ICONERROR);
    break;
  }
}

bool put_output(const std::string &text) {
  switch (output_sink) {
  case Sink::console:
    return write_console(STD_OUTPUT_HANDLE, text);
  case Sink::bytes:
    return write_bytes(stdout, text);
  case Sink::none:
    message_box(text, MB_ICONINFORMATION);
    return true;
  }
  return false;
}

bool output_is_console() {
  return output_sink == Sink::console;
}

bool choose_image(std::string &path) {
  std::wstring chosen(32768, L'\0'); // room for a long path
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.lpstrFilter = L"All files\0*.*\0";
  dialog.lpstrFile = chosen.data();
  dialog.nMaxFile = static_cast<DWORD>(chosen.size());
  dialog.lpstrTitle = L"tileview: open an image";
  dialog.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_EXPLORER;
  if (!GetOpenFileNameW(&dialog))
    return false;
  chosen.resize(wcslen(chosen.c_str()));
  path = narrow(chosen);
  return true;
}
