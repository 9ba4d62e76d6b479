// The main loop, the status line and the title: everything between start-up
// and exit. run_viewer is the loop; next_command is its one wait.
#include "viewer.h"

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstring>

#include <allegro.h>

#include "commands.h"
#include "image.h"
#include "map_session.h"
#include "map_worker.h"
#include "quoting.h"
#include "tiles.h"

std::string status_text(const ViewState &view) {
  char text[26]; // two 32-bit numbers with signs and " - ": 25 characters
  std::snprintf(text, sizeof text, "%li - %li", static_cast<long>(view.offset),
                static_cast<long>(page_end(view)));
  return text;
}

namespace {

// The characters a status line is made of.
constexpr char status_characters[] = "0123456789- ";
constexpr int glyph_size = 8; // the library's own font: every glyph 8 x 8

// Each status character as textout draws it in the status colours, drawn once, so that a key
// copies 8 rows of 8 bytes a character rather than asking the font for every pixel again.
struct StatusGlyphs {
  std::array<std::array<unsigned char, glyph_size * glyph_size>, sizeof status_characters - 1>
      pixels{};
  bool usable = false; // the font's glyphs are 8 x 8, so a cell is all textout draws
};

const StatusGlyphs &status_glyphs() {
  static const StatusGlyphs glyphs = [] {
    StatusGlyphs made;
    BITMAP *cell = create_bitmap_ex(8, glyph_size, glyph_size);
    made.usable = cell != nullptr && text_height(font) == glyph_size;
    for (std::size_t c = 0; made.usable && c < made.pixels.size(); ++c) {
      const char one[2] = {status_characters[c], '\0'};
      made.usable = text_length(font, one) == glyph_size;
      textout_ex(cell, font, one, 0, 0, status_text_colour, status_back_colour);
      for (int y = 0; y < glyph_size; ++y)
        std::memcpy(&made.pixels[c][y * glyph_size], cell->line[y], glyph_size);
    }
    if (cell != nullptr)
      destroy_bitmap(cell);
    return made;
  }();
  return glyphs;
}

// textout's pixels for `text` from the glyphs drawn before; false, drawing nothing, when
// they cannot stand in for it.
bool copy_status_glyphs(BITMAP *screen, const std::string &text) {
  const StatusGlyphs &glyphs = status_glyphs();
  const int width = static_cast<int>(text.size()) * glyph_size;
  if (!glyphs.usable || !is_memory_bitmap(screen) || bitmap_color_depth(screen) != 8 ||
      screen->cl > 0 || screen->cr < width || screen->ct > status_y ||
      screen->cb < status_y + glyph_size) // textout would clip
    return false;
  std::array<const unsigned char *, 26> cells{};
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char *found = std::strchr(status_characters, text[i]);
    if (found == nullptr || text[i] == '\0' || i >= cells.size())
      return false;
    cells[i] = glyphs.pixels[static_cast<std::size_t>(found - status_characters)].data();
  }
  for (int y = 0; y < glyph_size; ++y)
    for (std::size_t i = 0; i < text.size(); ++i)
      std::memcpy(screen->line[status_y + y] + i * glyph_size, cells[i] + y * glyph_size,
                  glyph_size);
  return true;
}

} // namespace

void draw_status(BITMAP *screen, const ViewState &view) {
  const std::string text = status_text(view);
  if (!copy_status_glyphs(screen, text))
    textout_ex(screen, font, text.c_str(), 0, status_y, status_text_colour, status_back_colour);
}

std::string signed_hex(std::int64_t position) {
  char hex[24];
  std::snprintf(hex, sizeof hex, "%s0x%" PRIx64, position < 0 ? "-" : "",
                position < 0 ? -position : position);
  return hex;
}

std::string window_title(const std::string &name, const ViewState &view, int x, int y) {
  std::string title = "tileview - " + shown_title(name) + " - " + std::to_string(view.rows) + "x" +
                      std::to_string(view.cols);
  if (const auto byte = byte_at_pixel(view, x, y))
    title += " - " + signed_hex(*byte);
  return title;
}

namespace {

// Every frame after a key: the status line, then the page over the tile area as apply_key
// left it.
void draw_frame(BITMAP *screen, Image &image, const ViewState &view) {
  draw_status(screen, view);
  draw_page(screen, image.page_file(), view);
  image.page_read();
}

} // namespace

void draw_first_frame(BITMAP *screen, Image &image, const ViewState &view) {
  qk_clear_all(screen);
  draw_frame(screen, image, view);
}

namespace {

// After a wait that handles ended: each source takes what it has. The map hears of it too:
// a live redraw is bytes changed, and a stream may have sent bytes off the page; the map's
// own wake-up shows the column alone, never the frame again.
bool sources_want_redraw(Session &session, MapState &map_state) {
  const bool streaming = !session.image.handles().empty(); // before the stream's last bytes
  bool redraw = false;
  for (RedrawSource *source : session.sources) {
    const bool wants = source->wants_redraw(session.view); // each takes what it has
    if (source == session.map) {
      if (wants)
        show_map_column(session, map_state, true);
      continue;
    }
    if (wants && session.map != nullptr && source != &session.image)
      session.map->image_changed(); // a stream's bytes are new bytes, not changed ones
    redraw = wants || redraw;
  }
  if (session.map != nullptr && streaming)
    session.map->image_grew();
  return redraw;
}

// Whether a press was on the frame itself, rather than on the map beside it or the black
// around it.
bool on_frame(const Frontend &frontend, const Event &event) {
  const int factor = frontend.factor();
  return event.window_x >= 0 && event.window_x < screen_width * factor && event.window_y >= 0 &&
         event.window_y < screen_height * factor;
}

// Waits until something changes the frame: the code of a key (0 for none, escape_code for the
// close button or a signal), or 0 when a source asks for the page again or a click on the map
// moved the view. Pointer motion only retitles the window.
int next_command(Session &session, int &pointer_x, int &pointer_y, MapState &map_state) {
  for (;;) {
    const std::string wanted = window_title(session.name, session.view, pointer_x, pointer_y);
    if (wanted != session.title)
      session.frontend.set_title(session.title = wanted);
    std::vector<WaitHandle> handles;
    for (RedrawSource *source : session.sources)
      handles.insert(handles.end(), source->handles().begin(), source->handles().end());
    const Event event = session.frontend.wait(handles);
    switch (event.kind) {
    case Event::key:
      map_key(session, map_state);
      return event.code; // 0..255, 0 for a key without a character: no command
    case Event::quit:
      return escape_code;
    case Event::pointer:
      pointer_x = event.x;
      pointer_y = event.y;
      break;
    case Event::ready:
      if (sources_want_redraw(session, map_state))
        return 0;
      break;
    case Event::resized:
      map_state.drawn = false; // the column is drawn again at the factor that now fits
      return 0;
    case Event::dropped:
      if (session.files != nullptr && session.files->switch_to(event.path, session)) {
        map_state = MapState{};
        return 0;
      }
      break;
    case Event::press:
      if (event.code == 2 && on_frame(session.frontend, event))
        session.frontend.toggle_fullscreen();
      [[fallthrough]];
    default:
      if (const std::optional<int> code = map_event(session, map_state, event))
        return *code;
      break;
    }
  }
}

} // namespace

ViewState run_viewer(Session &session) {
  ViewState &view = session.view;
  int pointer_x = -1, pointer_y = -1;
  MapState map_state;
  draw_first_frame(session.screen, session.image, view);
  for (;;) {
    session.frontend.show(session.screen);
    show_map_column(session, map_state, false); // after the frame, when its thumb moved
    const int code = next_command(session, pointer_x, pointer_y, map_state);
    if (code == escape_code) {
      view.quit = true;
      return view;
    }
    apply_key(view, code, session.screen);
    draw_frame(session.screen, session.image, view);
  }
}
