// The key table and apply_key. Each command is one row: its key, its help line, and a
// small function that changes the ViewState and says whether the old tiles must go.
#include "commands.h"

#include <algorithm>
#include <array>

#include "tiles.h"

namespace {

bool move(ViewState &view, std::int32_t delta) {
  view.offset = offset_add(view.offset, delta);
  return false;
}

// Growing draws the new row or column over background, so nothing needs repainting.
bool grow(int &count, int limit) {
  if (count < limit)
    ++count;
  return false;
}

// Shrinking leaves the outer tiles on screen unless the tile area is repainted.
bool shrink(int &count) {
  if (count <= 1)
    return false;
  --count;
  return true;
}

bool toggle_pitch(ViewState &view) {
  view.pitch = view.pitch == gap_pitch ? packed_pitch : gap_pitch;
  return true;
}

// Amounts are taken from the grid as it stands when the key arrives.
constexpr std::array table{
    Command{'u', "back one row of tiles", [](ViewState &v) { return move(v, -row_bytes(v)); }},
    Command{'d', "forward one row of tiles", [](ViewState &v) { return move(v, row_bytes(v)); }},
    Command{'U', "back one page", [](ViewState &v) { return move(v, -page_bytes(v)); }},
    Command{'D', "forward one page", [](ViewState &v) { return move(v, page_bytes(v)); }},
    Command{'m', "back one tile", [](ViewState &v) { return move(v, -tile_bytes); }},
    Command{'n', "forward one tile", [](ViewState &v) { return move(v, tile_bytes); }},
    Command{' ', "forward one byte", [](ViewState &v) { return move(v, 1); }},
    Command{'z', "back one byte", [](ViewState &v) { return move(v, -1); }},
    Command{'1', "one more tile row", [](ViewState &v) { return grow(v.rows, max_rows); }},
    Command{'2', "one tile row fewer", [](ViewState &v) { return shrink(v.rows); }},
    Command{'3', "one more tile column", [](ViewState &v) { return grow(v.cols, max_cols); }},
    Command{'4', "one tile column fewer", [](ViewState &v) { return shrink(v.cols); }},
    Command{'l', "switch between gapped and packed tiles", toggle_pitch},
};

} // namespace

std::span<const Command> command_table() {
  return table;
}

void apply_key(ViewState &view, int code, BITMAP *screen) {
  const auto command =
      std::find_if(table.begin(), table.end(), [code](const Command &c) { return c.code == code; });
  if (command != table.end() && command->run(view))
    qk_clear_all(screen);
}
