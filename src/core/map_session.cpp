// The map in a session: clicks and drags on the column, the wheel over the page, and the
// column beside each frame. Start with map_event.
#include "map_session.h"

#include <algorithm>
#include <vector>

#include "image.h"
#include "map.h"
#include "map_worker.h"
#include "screen.h"
#include "viewer.h"

namespace {

bool on_column(int factor, const Event &event) {
  return event.window_x >= screen_width * factor &&
         event.window_x < (screen_width + map_column_width) * factor && event.window_y >= 0 &&
         event.window_y < screen_height * factor;
}

// The block under window row `window_y` (kept inside the column, so a drag past the edge
// holds at the first or last row), classed afresh from the page's own file, and the view
// moved to it. Blocks past the last offset a view reaches are not read: they go there.
void go_to_row(Session &session, int factor, int window_y) {
  const int rows = screen_height * factor;
  const std::int64_t image_bytes = session.map->cells().image_bytes;
  if (image_bytes <= 0)
    return;
  const std::int64_t byte = byte_at_row(std::clamp(window_y, 0, rows - 1), rows, image_bytes);
  const std::int64_t first = byte / block_bytes * block_bytes;
  BlockVerdict verdict;
  if (first <= INT32_MAX) {
    // The block with the one before it and the one after, whose tile art tells its phase too.
    const std::int64_t from = std::max<std::int64_t>(0, first - block_bytes);
    std::uint8_t bytes[3 * block_bytes];
    std::FILE *file = session.image.page_file();
    std::size_t got = 0;
    if (std::fseek(file, static_cast<long>(from), SEEK_SET) == 0)
      got = std::fread(bytes, 1, sizeof bytes, file);
    session.image.page_read();
    verdict = classify_beside(bytes, got, from, first);
  }
  session.view.offset = click_target(first, verdict);
}

} // namespace

std::optional<int> map_event(Session &session, MapState &map_state, const Event &event) {
  const int factor = session.frontend.map_factor();
  if (session.map != nullptr)
    session.map->user_acted();
  switch (event.kind) {
  case Event::wheel:
    return wheel_code(event.code > 0, event.modifiers);
  case Event::press:
    map_state.dragging = session.map != nullptr && factor > 0 && on_column(factor, event);
    break;
  case Event::drag:
    break;
  case Event::release:
    map_state.dragging = false;
    return std::nullopt;
  default:
    return std::nullopt;
  }
  if (!map_state.dragging)
    return std::nullopt;
  go_to_row(session, factor, event.window_y);
  return 0;
}

void map_key(Session &session, MapState &map_state) {
  if (session.map == nullptr)
    return;
  session.map->clear_changes();
  session.map->user_acted();
  const auto &cells = map_state.cells.cells;
  if (std::any_of(cells.begin(), cells.end(), [](const MapCell &cell) { return cell.changed; }))
    map_state.drawn = false;
}

void show_map_column(Session &session, MapState &map_state, bool fresh_cells) {
  const int factor = session.frontend.map_factor();
  if (session.map == nullptr || factor <= 0)
    return;
  if (fresh_cells || !map_state.drawn) {
    const std::uint64_t version = session.map->version();
    if (map_state.drawn && version == map_state.version &&
        thumb_of(map_state.cells, session.view, factor) == map_state.thumb)
      return;
    map_state.version = version;
    map_state.cells = session.map->cells();
  } else if (thumb_of(map_state.cells, session.view, factor) == map_state.thumb) {
    return;
  }
  map_state.drawn = true;
  map_state.thumb = thumb_of(map_state.cells, session.view, factor);
  static std::vector<std::uint8_t> pixels;
  draw_column(map_state.cells, session.view, factor, pixels);
  session.frontend.show_map(pixels);
}
