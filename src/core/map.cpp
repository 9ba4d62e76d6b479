// The map's cells and its column: fitting cells to a size, a cell's class from its blocks',
// and the column's pixels. Start with fit_cells, then draw_column.
#include "map.h"

#include <algorithm>
#include <limits>

#include "screen.h"

namespace {

std::int64_t blocks_of(std::int64_t image_bytes) {
  return (image_bytes + block_bytes - 1) / block_bytes;
}

// A cell of the doubled layout made of the pair `first`, `second` (second may be absent).
MapCell merged(const MapCell &first, const MapCell *second) {
  MapCell cell;
  const bool tiles =
      first.kind == BlockClass::tiles || (second != nullptr && second->kind == BlockClass::tiles);
  cell.kind = tiles ? BlockClass::tiles : first.kind;
  cell.state = first.state == MapCell::unclassed ? MapCell::unclassed : MapCell::sampled;
  return cell;
}

void double_cells(MapCells &map) {
  std::vector<MapCell> pairs;
  for (std::size_t i = 0; i < map.cells.size(); i += 2)
    pairs.push_back(merged(map.cells[i], i + 1 < map.cells.size() ? &map.cells[i + 1] : nullptr));
  map.cells = std::move(pairs);
  map.blocks_per_cell *= 2;
}

// floor(a * b / c) without overflow, for a, b, c >= 0 and c > 0.
std::int64_t scaled(std::int64_t a, std::int64_t b, std::int64_t c) {
  return static_cast<std::int64_t>(static_cast<unsigned __int128>(a) * b / c);
}

// ceil(a * b / c) without overflow, for a, b >= 0 and c > 0.
std::int64_t scaled_up(std::int64_t a, std::int64_t b, std::int64_t c) {
  const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
  return static_cast<std::int64_t>((product + c - 1) / c);
}

// The first and last window rows whose first bytes lie in the page (the row that holds its
// first byte when none does), at least `tallest` rows, kept inside the column. A page that
// shows the whole image makes the thumb the whole column, as a scrollbar's.
std::pair<int, int> thumb_rows(const MapCells &map, const ViewState &view, int rows, int tallest) {
  const std::int64_t size = map.image_bytes, last_byte = size - 1;
  const std::int64_t first = std::clamp<std::int64_t>(view.offset, 0, last_byte);
  const std::int64_t last = std::clamp<std::int64_t>(
      static_cast<std::int64_t>(view.offset) + page_bytes(view) - 1, 0, last_byte);
  // The rows r with first <= floor(r size / rows) <= last.
  const auto last_row_at_or_before = [&](std::int64_t byte) {
    return static_cast<int>(std::min<std::int64_t>(scaled_up(byte + 1, rows, size) - 1, rows - 1));
  };
  int top = static_cast<int>(scaled_up(first, rows, size));
  int bottom = last_row_at_or_before(last);
  if (top > bottom)
    top = bottom = last_row_at_or_before(first);
  bottom = std::max(bottom, top + tallest - 1);
  if (bottom >= rows) {
    top = std::max(0, top - (bottom - rows + 1));
    bottom = rows - 1;
  }
  return {top, bottom};
}

// What one row of the column shows of the cells under its bytes: tiles when any of them is
// tile art (a picture smaller than a row still shows), otherwise the class of the first;
// changed when any of them changed.
std::pair<std::uint8_t, bool> row_look(const MapCells &map, int row, int rows) {
  const std::int64_t first = byte_at_row(row, rows, map.image_bytes);
  const std::int64_t end = std::max(byte_at_row(row + 1, rows, map.image_bytes), first + 1);
  const std::size_t last_cell = map.cells.size() - 1;
  const std::size_t from = std::min<std::size_t>(first / cell_bytes(map), last_cell);
  const std::size_t to = std::min<std::size_t>((end - 1) / cell_bytes(map), last_cell);
  bool tiles = false, changed = false;
  for (std::size_t i = from; i <= to; ++i) {
    tiles = tiles ||
            (map.cells[i].kind == BlockClass::tiles && map.cells[i].state != MapCell::unclassed);
    changed = changed || map.cells[i].changed;
  }
  const MapCell &cell = map.cells[from];
  if (tiles)
    return {map_tiles, changed};
  if (cell.state == MapCell::unclassed)
    return {map_unclassed, changed};
  return {static_cast<std::uint8_t>(cell.kind), changed};
}

} // namespace

void fit_cells(MapCells &map, std::int64_t image_bytes) {
  const std::int64_t blocks = blocks_of(image_bytes);
  if (map.cells.empty())
    map.blocks_per_cell = 1;
  while (blocks > map.blocks_per_cell * max_map_cells)
    double_cells(map);
  map.cells.resize(
      static_cast<std::size_t>((blocks + map.blocks_per_cell - 1) / map.blocks_per_cell));
  map.image_bytes = image_bytes;
}

BlockClass cell_class(const BlockCounts &counts) {
  std::int64_t total = 0;
  for (std::int64_t count : counts)
    total += count;
  if (8 * counts[static_cast<int>(BlockClass::tiles)] >= total && total > 0)
    return BlockClass::tiles;
  const auto most = std::max_element(counts.begin(), counts.end());
  return static_cast<BlockClass>(most - counts.begin());
}

std::int64_t byte_at_row(int row, int rows, std::int64_t image_bytes) {
  return scaled(row, image_bytes, rows);
}

void draw_column(const MapCells &map, const ViewState &view, int factor,
                 std::vector<std::uint8_t> &pixels) {
  const int width = map_column_width * factor, rows = screen_height * factor;
  pixels.assign(static_cast<std::size_t>(width) * rows, map_gutter);
  if (map.image_bytes <= 0 || map.cells.empty())
    return;
  const int edge = 2 * factor;
  const auto [thumb_top, thumb_bottom] = thumb_rows(map, view, rows, 2 * factor);
  for (int row = 0; row < rows; ++row) {
    const auto [kind, changed] = row_look(map, row, rows);
    const bool thumb = row >= thumb_top && row <= thumb_bottom;
    std::uint8_t *line = &pixels[static_cast<std::size_t>(row) * width];
    std::fill(line, line + edge, changed ? map_changed : map_gutter);
    std::fill(line + edge, line + width, kind);
    if (thumb) {
      std::fill(line + edge, line + 2 * edge, map_thumb);
      std::fill(line + width - edge, line + width, map_thumb);
    }
  }
}

std::pair<int, int> thumb_of(const MapCells &map, const ViewState &view, int factor) {
  if (map.image_bytes <= 0)
    return {0, 0};
  return thumb_rows(map, view, screen_height * factor, 2 * factor);
}

std::int32_t click_target(std::int64_t block_first, const BlockVerdict &verdict) {
  std::int64_t target = block_first;
  if (verdict.kind == BlockClass::tiles)
    target += ((verdict.phase - block_first) % tile_bytes + tile_bytes) % tile_bytes;
  return static_cast<std::int32_t>(
      std::min<std::int64_t>(target, std::numeric_limits<std::int32_t>::max()));
}

int wheel_code(bool forward, unsigned modifiers) {
  if (modifiers & modifier_control)
    return forward ? 'D' : 'U';
  if (modifiers & modifier_shift)
    return forward ? ' ' : 'z';
  return forward ? 'd' : 'u';
}
