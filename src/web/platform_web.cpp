// The browser as a platform, behind platform.h: frames go to the page's canvas, and the wait
// for a key, the pointer or the page's buttons is an await on the page's script (the
// `tileview` object in shell.html), which -sASYNCIFY lets block as the desktop's wait does.
// The map's column sits at the frame's right on the same canvas, put with the frame or alone.
// Start with wait_event.
#include "platform.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <allegro.h>
#include <emscripten.h>

#include "map_column.h"
#include "png_writer.h"
#include "screen.h"

// What the page's script fills in when a wait ends.
struct PageEvent {
  int kind, code, x, y; // kind: one of PageEventKind; x, y in window pixels for the buttons
  unsigned modifiers;
};

EM_JS(int, page_open_canvas, (const char *title),
      { return tileview.openCanvas(UTF8ToString(title)); });
EM_JS(int, page_factor, (), { return tileview.factor(); });
EM_JS(void, page_reserve_column, (int width), { tileview.column = width; });
EM_JS(void, page_put,
      (const void *rgba, int x, int width, int height, int scale, int canvas_width,
       int canvas_height),
      { tileview.put(rgba, x, width, height, scale, canvas_width, canvas_height); });
EM_JS(void, page_title, (const char *title), { tileview.setTitle(UTF8ToString(title)); });
EM_JS(void, page_save_png, (const void *bytes, int count), { tileview.savePng(bytes, count); });
EM_ASYNC_JS(void, page_next_event, (PageEvent * event, int watching),
            { await tileview.nextEvent(event, watching); });
EM_ASYNC_JS(void, page_first_paint, (), { await tileview.firstPaint(); });

namespace {

// The kinds the script sends; the first four are Event's own.
enum PageEventKind {
  page_key,
  page_quit,
  page_ready,
  page_pointer,
  page_reshow,
  page_save,
  page_press,
  page_drag,
  page_release,
  page_wheel,
};

BITMAP *shown_frame = nullptr; // the last frame shown, for a new size and for Save PNG
// The frame's pixels, RGBA bytes as ImageData holds them, at 320 x 200: the page magnifies
// them as it draws them (magnifying them here, 4 MiB at factor 4, was a third of the time to
// the first frame on a large window).
std::uint32_t frame_rgba[screen_width * screen_height];
int column_width = 0;             // logical pixels beside the frame: map_column_width or 0
int shown_factor = 0;             // the factor of the frame last put
std::vector<std::uint8_t> column; // the column's MapColour values, 16 N x 200 N
std::vector<std::uint32_t> column_rgba;
bool column_waits = false; // the column differs from the one on the canvas

// Each palette entry as the canvas's RGBA word (little endian: red in the low byte).
const std::array<std::uint32_t, 256> &canvas_colours() {
  static const auto colours = [] {
    std::array<std::uint32_t, 256> rgba{};
    for (int i = 0; i < 256; ++i) {
      const std::uint32_t rgb = shown_colours()[i];
      rgba[i] = 0xFF000000u | (rgb & 0xFF) << 16 | (rgb & 0xFF00) | (rgb >> 16 & 0xFF);
    }
    return rgba;
  }();
  return colours;
}

// The frame's palette entries as canvas pixels into `frame_rgba`.
void convert(BITMAP *logical) {
  // A plain array on the stack: at -Os the std::array's operator[] stayed a call per pixel.
  std::uint32_t colours[256];
  std::copy(canvas_colours().begin(), canvas_colours().end(), colours);
  std::uint32_t *out = frame_rgba;
  for (int y = 0; y < screen_height; ++y) {
    const unsigned char *line = logical->line[y];
    for (int x = 0; x < screen_width; ++x)
      *out++ = colours[line[x]];
  }
}

int canvas_width(int factor) {
  return (screen_width + column_width) * factor;
}

// The column's pixels at the frame's right; only at the factor they were drawn for.
void put_column() {
  const int factor = shown_factor;
  const int width = column_width * factor, height = screen_height * factor;
  if (column.size() != static_cast<std::size_t>(width) * height)
    return; // drawn for another factor: the loop draws it again for this one
  column_rgba.resize(column.size());
  for (std::size_t i = 0; i < column.size(); ++i) {
    const std::uint32_t rgb = map_colours[column[i]];
    column_rgba[i] = 0xFF000000u | (rgb & 0xFF) << 16 | (rgb & 0xFF00) | (rgb >> 16 & 0xFF);
  }
  page_put(column_rgba.data(), screen_width * factor, width, height, 1, canvas_width(factor),
           height);
  column_waits = false;
}

void put_frame() {
  const int factor = page_factor();
  convert(shown_frame);
  const bool new_size = factor != shown_factor; // the canvas is cleared when sized anew
  shown_factor = factor;
  page_put(frame_rgba, 0, screen_width, screen_height, factor, canvas_width(factor),
           screen_height * factor);
  if (column_width != 0 && (new_size || column_waits))
    put_column();
}

// Save PNG: the frame shown, at the canvas's factor, as --png writes it.
void save_png() {
  char *bytes = nullptr;
  std::size_t count = 0;
  std::FILE *out = open_memstream(&bytes, &count);
  if (out == nullptr)
    return;
  std::string error;
  const bool written =
      write_png(out, shown_frame, 0, 0, screen_width, screen_height, page_factor(), error);
  std::fclose(out);
  if (written)
    page_save_png(bytes, static_cast<int>(count));
  else
    std::fprintf(stderr, "tileview: cannot write the PNG: %s\n", error.c_str());
  std::free(bytes);
}

} // namespace

bool open_window(const std::string &title, std::string &error) {
  if (!page_open_canvas(title.c_str())) {
    error = "the page has no canvas to draw on";
    return false;
  }
  return true;
}

// The first frame is painted before the loop goes on: the loop's first wait and the map's
// column, code run for the first time, held the page's first paint back by as long again.
void show(BITMAP *logical) {
  const bool first = shown_frame == nullptr;
  shown_frame = logical;
  put_frame();
  if (first)
    page_first_paint();
}

// The buttons' events, in window pixels (the canvas's own, the frame's top left at 0, 0).
Event button_event(const PageEvent &next) {
  static constexpr Event::Kind kinds[] = {Event::press, Event::drag, Event::release, Event::wheel};
  Event event{kinds[next.kind - page_press], next.code};
  event.window_x = next.x;
  event.window_y = next.y;
  event.modifiers = next.modifiers;
  return event;
}

int window_factor() {
  return page_factor();
}

void reserve_map_column(bool shown) {
  column_width = shown ? map_column_width : 0;
  page_reserve_column(column_width);
}

void show_map(const std::uint8_t *pixels) {
  const std::size_t count =
      static_cast<std::size_t>(column_width) * page_factor() * screen_height * page_factor();
  if (column_width == 0 || std::equal(pixels, pixels + count, column.begin(), column.end()))
    return;
  column.assign(pixels, pixels + count);
  column_waits = true;
  if (shown_frame == nullptr)
    return; // the first frame puts it
  if (shown_factor != page_factor())
    put_frame(); // the canvas's size changes: the frame goes again beside the column
  else
    put_column();
}

void set_title(const std::string &title) {
  page_title(title.c_str());
}

// The page's own requests (a new size, Save PNG) are served here; the rest end the wait.
Event wait_event(std::span<const WaitHandle> handles) {
  for (;;) {
    PageEvent next{};
    // The image's handle is 0, the map's turn 1 (web/map_worker_web.cpp).
    unsigned watching = 0;
    for (const WaitHandle handle : handles)
      watching |= 1u << handle;
    page_next_event(&next, static_cast<int>(watching));
    switch (next.kind) {
    case page_reshow:
      if (shown_frame != nullptr)
        return Event{Event::resized}; // the frame and the column at the factor that now fits
      break;
    case page_save:
      if (shown_frame != nullptr)
        save_png();
      break;
    case page_key:
      return Event{Event::key, next.code};
    case page_ready:
      return Event{Event::ready};
    case page_pointer:
      return Event{Event::pointer, 0, next.x, next.y};
    case page_press:
    case page_drag:
    case page_release:
    case page_wheel:
      return button_event(next);
    default:
      return Event{Event::quit};
    }
  }
}

// A page is closed by the browser, which asks nothing of it: no signal ever ends the viewer.
int ending_signal() {
  return 0;
}

void end_by_signal(int number) {
  std::_Exit(128 + number);
}

// A page may fill the screen only at the user's gesture, never by itself at start-up: the
// browser's own full screen (F11) is there for --fullscreen.
void start_fullscreen(bool) {}

EM_JS(void, page_toggle_fullscreen, (), {
  if (document.fullscreenElement)
    document.exitFullscreen();
  else
    document.documentElement.requestFullscreen().catch(() => {});
});

void toggle_fullscreen() {
  page_toggle_fullscreen();
}
