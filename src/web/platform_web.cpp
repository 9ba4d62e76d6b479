// The browser as a platform, behind platform.h: frames go to the page's canvas, and the wait
// for a key, the pointer or the page's buttons is an await on the page's script (the
// `tileview` object in shell.html), which -sASYNCIFY lets block as the desktop's wait does.
// Start with wait_event.
#include "platform.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <allegro.h>
#include <emscripten.h>

#include "png_writer.h"
#include "screen.h"

// What the page's script fills in when a wait ends.
struct PageEvent {
  int kind, code, x, y; // kind: one of PageEventKind
};

EM_JS(int, page_open_canvas, (const char *title),
      { return tileview.openCanvas(UTF8ToString(title)); });
EM_JS(int, page_factor, (), { return tileview.factor(); });
EM_JS(void, page_put, (const void *rgba, int width, int height),
      { tileview.put(rgba, width, height); });
EM_JS(void, page_title, (const char *title), { tileview.setTitle(UTF8ToString(title)); });
EM_JS(void, page_save_png, (const void *bytes, int count), { tileview.savePng(bytes, count); });
EM_ASYNC_JS(void, page_next_event, (PageEvent * event, int watching),
            { await tileview.nextEvent(event, watching); });

namespace {

// The kinds the script sends; the first four are Event's own.
enum PageEventKind { page_key, page_quit, page_ready, page_pointer, page_reshow, page_save };

BITMAP *shown_frame = nullptr;        // the last frame shown, for a new size and for Save PNG
std::vector<std::uint32_t> magnified; // the canvas's pixels, RGBA bytes as ImageData holds them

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

// The frame magnified by `factor` into `magnified`, a row at a time and then its copies.
void magnify(BITMAP *logical, int factor) {
  const int width = screen_width * factor;
  magnified.resize(static_cast<std::size_t>(width) * screen_height * factor);
  const std::array<std::uint32_t, 256> colours = canvas_colours();
  std::uint32_t *out = magnified.data();
  for (int y = 0; y < screen_height; ++y) {
    const unsigned char *line = logical->line[y];
    std::uint32_t *row = out;
    for (int x = 0; x < screen_width; ++x)
      for (int copy = 0; copy < factor; ++copy)
        *out++ = colours[line[x]];
    for (int copy = 1; copy < factor; ++copy, out += width)
      std::copy(row, row + width, out);
  }
}

void put_frame() {
  const int factor = page_factor();
  magnify(shown_frame, factor);
  page_put(magnified.data(), screen_width * factor, screen_height * factor);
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

void show(BITMAP *logical) {
  shown_frame = logical;
  put_frame();
}

int window_factor() {
  return page_factor();
}

void set_title(const std::string &title) {
  page_title(title.c_str());
}

// The page's own requests (a new size, Save PNG) are served here; the rest end the wait.
Event wait_event(std::span<const WaitHandle> handles) {
  for (;;) {
    PageEvent next{};
    page_next_event(&next, handles.empty() ? 0 : 1);
    switch (next.kind) {
    case page_reshow:
      if (shown_frame != nullptr)
        put_frame();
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
