// The platform on Windows: a plain Win32 window of any size that shows the logical screen
// magnified with StretchDIBits at the factor that fits, centred, black around; keys from
// WM_CHAR, files from WM_DROPFILES, the close button and console Ctrl-C as quit. Allegro only
// draws the logical screen here; none of its Windows drivers start. Start with open_window.
#include "platform.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

#include <allegro.h>
// winalleg.h includes windows.h with its BITMAP renamed, so that Allegro's keeps the name.
#include <winalleg.h>

#include <shellapi.h> // after windows.h: the drops

#include "arguments.h"
#include "map_column.h"
#include "screen.h"

// Allegro only draws on memory bitmaps here. These lists take the place of the library's own
// lists of drivers, so that none of its Windows drivers (DirectX, its window thread) is linked
// into the program: the system driver is the one that needs no hardware, the others are none.
_DRIVER_INFO _system_driver_list[] = {{SYSTEM_NONE, &system_none, TRUE}, {0, nullptr, 0}};
_DRIVER_INFO _gfx_driver_list[] = {{0, nullptr, 0}};
_DRIVER_INFO _timer_driver_list[] = {{0, nullptr, 0}};
_DRIVER_INFO _keyboard_driver_list[] = {{0, nullptr, 0}};
_DRIVER_INFO _mouse_driver_list[] = {{0, nullptr, 0}};
_DRIVER_INFO _joystick_driver_list[] = {{0, nullptr, 0}};
_DRIVER_INFO _digi_driver_list[] = {{0, nullptr, 0}};
_DRIVER_INFO _midi_driver_list[] = {{0, nullptr, 0}};

namespace {

// What the window procedure saw, for wait_event to hand out in order.
std::deque<Event> pending;
HWND window = nullptr;
int factor = 1;   // as placed says, once the window has a size
Placement placed; // the frame's factor and corner in the client area
int client_width = 0, client_height = 0;
bool black_waits = true; // the client area around the frame is to be painted black
bool fullscreen = false, fullscreen_at_start = false;
WINDOWPLACEMENT normal_placement{}; // to go back to from full screen
int column_width = 0;        // logical pixels beside the frame: map_column_width, or 0 for none
int wheel_turned = 0;        // wheel delta not yet a whole step
bool tracking_leave = false; // TrackMouseEvent asked for WM_MOUSELEAVE

// Set from the console's own thread on Ctrl-C, Ctrl-Break or a closed console.
std::atomic<int> caught_signal{0};
HANDLE signal_event = nullptr; // wakes the wait when caught_signal is set

// The last frame as a top-down 8-bit DIB with the viewer's colours as its colour table, so
// that WM_PAINT can put it back and StretchDIBits applies the palette while it magnifies.
struct Frame {
  BITMAPINFOHEADER header;
  RGBQUAD colours[256];
};
Frame frame_info{};
std::vector<unsigned char> frame_pixels(screen_width *screen_height);

void describe_frame() {
  BITMAPINFOHEADER &header = frame_info.header;
  header.biSize = sizeof header;
  header.biWidth = screen_width;
  header.biHeight = -screen_height; // negative: the first row is the top one
  header.biPlanes = 1;
  header.biBitCount = 8;
  header.biCompression = BI_RGB;
  header.biClrUsed = 256;
  const auto &shown = shown_colours();
  for (int i = 0; i < 256; ++i)
    frame_info.colours[i] = RGBQUAD{static_cast<BYTE>(shown[i]), static_cast<BYTE>(shown[i] >> 8),
                                    static_cast<BYTE>(shown[i] >> 16), 0};
}

// The map's column as a top-down 8-bit DIB with the map's colours, drawn 1:1 beside the
// frame: its pixels are window pixels already.
Frame column_info{};
std::vector<unsigned char> column_pixels;

void describe_column() {
  BITMAPINFOHEADER &header = column_info.header;
  header.biSize = sizeof header;
  header.biWidth = column_width * factor;
  header.biHeight = -screen_height * factor;
  header.biPlanes = 1;
  header.biBitCount = 8;
  header.biCompression = BI_RGB;
  header.biClrUsed = map_colour_count;
  for (int i = 0; i < map_colour_count; ++i)
    column_info.colours[i] =
        RGBQUAD{static_cast<BYTE>(map_colours[i]), static_cast<BYTE>(map_colours[i] >> 8),
                static_cast<BYTE>(map_colours[i] >> 16), 0};
  // DIB rows are whole 4-byte words; 16 N bytes always are.
  column_pixels.assign(static_cast<std::size_t>(column_width) * factor * screen_height * factor,
                       map_gutter);
}

void paint_column(HDC context) {
  if (column_width > 0)
    SetDIBitsToDevice(context, placed.left + screen_width * factor, placed.top,
                      column_width * factor, screen_height * factor, 0, 0, 0,
                      screen_height * factor, column_pixels.data(),
                      reinterpret_cast<BITMAPINFO *>(&column_info), DIB_RGB_COLORS);
}

// The client area around the frame and the column: black.
void paint_black_around(HDC context) {
  const int right = placed.left + (screen_width + column_width) * factor;
  const int bottom = placed.top + screen_height * factor;
  const RECT around[] = {{0, 0, client_width, placed.top},
                         {0, bottom, client_width, client_height},
                         {0, placed.top, placed.left, bottom},
                         {right, placed.top, client_width, bottom}};
  for (const RECT &part : around)
    if (part.right > part.left && part.bottom > part.top)
      FillRect(context, &part, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  black_waits = false;
}

// The frame alone, magnified, and the black around it when that is due.
void paint_picture(HDC context) {
  if (black_waits)
    paint_black_around(context);
  SetStretchBltMode(context, COLORONCOLOR);
  StretchDIBits(context, placed.left, placed.top, screen_width * factor, screen_height * factor, 0,
                0, screen_width, screen_height, frame_pixels.data(),
                reinterpret_cast<BITMAPINFO *>(&frame_info), DIB_RGB_COLORS, SRCCOPY);
}

// The frame and the column beside it, for a window that lost its pixels; show_map paints the
// column alone when it changes.
void paint_frame(HDC context) {
  paint_picture(context);
  paint_column(context);
}

void pointer_moved(LPARAM where) {
  if (!tracking_leave) {
    TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, window, 0};
    tracking_leave = TrackMouseEvent(&track) != 0;
  }
  const auto logical = [](int from_frame) { return from_frame < 0 ? -1 : from_frame / factor; };
  const int x = static_cast<short>(LOWORD(where)), y = static_cast<short>(HIWORD(where));
  pending.push_back({Event::pointer, 0, logical(x - placed.left), logical(y - placed.top)});
}

// A button event at client pixel `where`, counted from the frame's corner; `clicks` 2 for a
// double-click's second press.
Event mouse_event(Event::Kind kind, LPARAM where, int clicks = 0) {
  Event event;
  event.kind = kind;
  event.code = clicks;
  event.window_x = static_cast<short>(LOWORD(where)) - placed.left;
  event.window_y = static_cast<short>(HIWORD(where)) - placed.top;
  return event;
}

// The client area has a new size: the frame is placed afresh, and the loop draws it again.
void resized(int width, int height) {
  if (width <= 0 || height <= 0 || (width == client_width && height == client_height))
    return; // minimised, or the same
  client_width = width;
  client_height = height;
  placed = place_frame(width, height, screen_width + column_width);
  const bool new_factor = placed.factor != factor;
  factor = placed.factor;
  if (new_factor)
    describe_column();
  black_waits = true;
  InvalidateRect(window, nullptr, FALSE);
  pending.push_back({Event::resized});
  POINT pointer{}; // the frame under the pointer has moved
  if (GetCursorPos(&pointer) && ScreenToClient(window, &pointer) && pointer.x >= 0 &&
      pointer.y >= 0 && pointer.x < width && pointer.y < height)
    pointer_moved(MAKELPARAM(pointer.x, pointer.y));
}

// The first file of a drop, as UTF-8.
void dropped(HDROP drop) {
  const UINT length = DragQueryFileW(drop, 0, nullptr, 0);
  std::wstring path(length, L'\0');
  if (length > 0 && DragQueryFileW(drop, 0, path.data(), length + 1) == length) {
    Event event;
    event.kind = Event::dropped;
    event.path = narrow(path);
    pending.push_back(event);
  }
  DragFinish(drop);
}

// The wheel: one event for each whole step (WHEEL_DELTA) turned, forward when turned towards
// the user, as X11's button 5.
void wheel_turn(WPARAM w) {
  wheel_turned += GET_WHEEL_DELTA_WPARAM(w);
  const unsigned modifiers = ((GET_KEYSTATE_WPARAM(w) & MK_SHIFT) ? modifier_shift : 0) |
                             ((GET_KEYSTATE_WPARAM(w) & MK_CONTROL) ? modifier_control : 0);
  for (; wheel_turned >= WHEEL_DELTA || wheel_turned <= -WHEEL_DELTA;) {
    const int step = wheel_turned > 0 ? -1 : 1; // away from the user: back up the image
    wheel_turned += step * WHEEL_DELTA;
    Event event;
    event.kind = Event::wheel;
    event.code = step;
    event.modifiers = modifiers;
    pending.push_back(event);
  }
}

// The key's character as the loop sees it: its Latin-1 code, 0 (no command) for a character
// beyond Latin-1. `unit` is UTF-16, so its low byte alone would make U+011B an Escape.
int latin1_code(WPARAM unit) {
  return unit < 0x100 ? static_cast<int>(unit) : 0;
}

const DWORD window_style = WS_OVERLAPPEDWINDOW; // resized, maximised, minimised

// Full screen: the window without its frame over the whole monitor it is on; back, the style
// and the place it had.
void set_fullscreen(bool filled) {
  fullscreen = filled;
  if (filled) {
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    normal_placement.length = sizeof normal_placement;
    GetWindowPlacement(window, &normal_placement);
    if (!GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor))
      return;
    SetWindowLongPtrW(window, GWL_STYLE, WS_POPUP | WS_VISIBLE);
    const RECT &all = monitor.rcMonitor;
    SetWindowPos(window, HWND_TOP, all.left, all.top, all.right - all.left, all.bottom - all.top,
                 SWP_FRAMECHANGED | SWP_NOOWNERZORDER);
  } else {
    SetWindowLongPtrW(window, GWL_STYLE, window_style | WS_VISIBLE);
    SetWindowPlacement(window, &normal_placement);
    SetWindowPos(window, nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
  }
}

// The magnification of the monitor that `suggested` (where Windows would put the window) lies
// on, from that monitor's own pixels, and the window sized to it there.
void follow_monitor(const RECT &suggested) {
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  if (!GetMonitorInfoW(MonitorFromRect(&suggested, MONITOR_DEFAULTTONEAREST), &monitor))
    return;
  const int start = magnification(monitor.rcMonitor.right - monitor.rcMonitor.left,
                                  monitor.rcMonitor.bottom - monitor.rcMonitor.top);
  // Windows' rectangle has the frame at the new density: what it holds beyond the client area.
  SetWindowPos(window, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
               suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
  RECT outer{}, client{};
  GetWindowRect(window, &outer);
  GetClientRect(window, &client);
  SetWindowPos(window, nullptr, 0, 0,
               (screen_width + column_width) * start + (outer.right - outer.left) - client.right,
               screen_height * start + (outer.bottom - outer.top) - client.bottom,
               SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
  InvalidateRect(window, nullptr, FALSE);
}

LRESULT CALLBACK window_procedure(HWND handle, UINT message, WPARAM w, LPARAM l) {
  switch (message) {
  case WM_CHAR: // a key held down may come as one message with a count of repeats
    for (int repeat = std::max(1, static_cast<int>(l & 0xffff)); repeat > 0; --repeat)
      pending.push_back({Event::key, latin1_code(w)});
    return 0;
  case WM_CLOSE: // the close button: the loop ends as after Escape
    pending.push_back({Event::quit});
    return 0;
  case WM_MOUSEMOVE:
    pointer_moved(l);
    if (w & MK_LBUTTON) // held since a press in the window, captured: a drag
      pending.push_back(mouse_event(Event::drag, l));
    return 0;
  case WM_LBUTTONDOWN:
  case WM_LBUTTONDBLCLK: // the class's CS_DBLCLKS: the second press of a double-click
    SetCapture(handle);  // a drag past the window's edge still reports where the pointer is
    pending.push_back(mouse_event(Event::press, l, message == WM_LBUTTONDBLCLK ? 2 : 1));
    return 0;
  case WM_SIZE:
    resized(LOWORD(l), HIWORD(l));
    return 0;
  case WM_DROPFILES:
    dropped(reinterpret_cast<HDROP>(w));
    return 0;
  case WM_LBUTTONUP:
    ReleaseCapture();
    pending.push_back(mouse_event(Event::release, l));
    return 0;
  case WM_MOUSEWHEEL:
    wheel_turn(w);
    return 0;
  case WM_MOUSELEAVE:
    tracking_leave = false;
    pending.push_back({Event::pointer, 0, -1, -1});
    return 0;
  case WM_DPICHANGED: // moved to a monitor of another density (the manifest's per-monitor v2)
    follow_monitor(*reinterpret_cast<const RECT *>(l));
    return 0;
  case WM_PAINT: {
    PAINTSTRUCT paint;
    paint_frame(BeginPaint(handle, &paint));
    EndPaint(handle, &paint);
    return 0;
  }
  default:
    return DefWindowProcW(handle, message, w, l);
  }
}

// Runs on a thread of its own that the console starts: only note it, the loop does the rest.
BOOL WINAPI on_console_signal(DWORD kind) {
  switch (kind) {
  case CTRL_C_EVENT:
    caught_signal = SIGINT;
    break;
  case CTRL_BREAK_EVENT:
    caught_signal = SIGBREAK;
    break;
  case CTRL_CLOSE_EVENT:
    caught_signal = SIGTERM;
    break;
  default:
    return FALSE;
  }
  SetEvent(signal_event);
  return TRUE;
}

const wchar_t window_class[] = L"tileview";

bool register_window_class() {
  WNDCLASSEXW description{};
  description.cbSize = sizeof description;
  description.style = CS_DBLCLKS;
  description.lpfnWndProc = window_procedure;
  description.hInstance = GetModuleHandleW(nullptr);
  description.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  // The .exe's own icon (tileview.rc.in), for the window's corner and the taskbar.
  description.hIcon = LoadIconW(description.hInstance, MAKEINTRESOURCEW(1));
  description.lpszClassName = window_class;
  return RegisterClassExW(&description) != 0;
}

// The window whose client area is the logical screen magnified by `factor`.
HWND create_window(const std::string &title) {
  RECT frame{0, 0, (screen_width + column_width) * factor, screen_height * factor};
  AdjustWindowRectEx(&frame, window_style, FALSE, 0);
  return CreateWindowExW(0, window_class, widen(title).c_str(), window_style, CW_USEDEFAULT,
                         CW_USEDEFAULT, frame.right - frame.left, frame.bottom - frame.top, nullptr,
                         nullptr, GetModuleHandleW(nullptr), nullptr);
}

// Hands every waiting message to the window procedure.
void pump_messages() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message); // WM_KEYDOWN gives WM_CHAR
    DispatchMessageW(&message);
  }
}

} // namespace

bool open_window(const std::string &title, std::string &error) {
  describe_frame();
  signal_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(on_console_signal, TRUE);
  factor = magnification(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
  describe_column();
  if (!register_window_class() || (window = create_window(title)) == nullptr) {
    error = "no window (Windows error " + std::to_string(GetLastError()) + ")";
    return false;
  }
  DragAcceptFiles(window, TRUE);
  ShowWindow(window, SW_SHOWNORMAL);
  if (fullscreen_at_start)
    set_fullscreen(true);
  return true;
}

void start_fullscreen(bool filled) {
  fullscreen_at_start = filled;
}

void toggle_fullscreen() {
  set_fullscreen(!fullscreen);
}

void reserve_map_column(bool shown) {
  column_width = shown ? map_column_width : 0;
}

int window_factor() {
  return factor;
}

void show_map(const std::uint8_t *pixels) {
  if (column_width == 0 || std::equal(column_pixels.begin(), column_pixels.end(), pixels))
    return;
  std::copy_n(pixels, column_pixels.size(), column_pixels.begin());
  if (HDC context = GetDC(window)) {
    paint_column(context);
    ReleaseDC(window, context);
  }
}

void show(BITMAP *logical) {
  for (int y = 0; y < screen_height; ++y)
    std::memcpy(&frame_pixels[static_cast<std::size_t>(y) * screen_width], logical->line[y],
                screen_width);
  // The column keeps its pixels on screen until show_map changes them, unless the window lost
  // some (a new size, a window over it), which WM_PAINT would paint again whole.
  const bool lost = GetUpdateRect(window, nullptr, FALSE) != 0;
  if (HDC context = GetDC(window)) {
    lost ? paint_frame(context) : paint_picture(context);
    ReleaseDC(window, context);
  }
  ValidateRect(window, nullptr); // painted now: no WM_PAINT for it
}

void set_title(const std::string &title) {
  SetWindowTextW(window, widen(title).c_str());
}

Event wait_event(std::span<const WaitHandle> handles) {
  // The given handles first, so that their indices are the wait's own; the signal last.
  std::vector<HANDLE> waited(handles.begin(), handles.end());
  waited.push_back(signal_event);
  const auto count = static_cast<DWORD>(waited.size());
  for (;;) {
    if (caught_signal != 0)
      return {Event::quit};
    if (!pending.empty()) {
      const Event event = pending.front();
      pending.pop_front();
      return event;
    }
    const DWORD woke = MsgWaitForMultipleObjectsEx(count, waited.data(), INFINITE, QS_ALLINPUT,
                                                   MWMO_INPUTAVAILABLE);
    if (woke < WAIT_OBJECT_0 + handles.size())
      return {Event::ready};
    pump_messages();
  }
}

int ending_signal() {
  return caught_signal;
}

void end_by_signal(int) {
  DestroyWindow(window);
  // What the console's own handler ends a process with on Ctrl-C.
  ExitProcess(STATUS_CONTROL_C_EXIT);
}
