// apply_key as one table: every command, both limits of the grid, which keys repaint the
// tile area, codes that are no command, and offsets that wrap.
#include <climits>

#include <gtest/gtest.h>

#include "commands.h"
#include "support.h"
#include "tiles.h"

namespace {

// The part of a ViewState that a case sets and then checks; the same type holds the view before
// and after the key.
struct Start {
  std::int32_t offset;
  int rows, cols, pitch;
};

struct KeyCase {
  int code;
  Start before;
  Start after;
  bool clears;
};

// Rows and columns both stand at their upper limit, so '1' and '3' leave this state as it is;
// growing into it starts from 20 rows or 34 columns.
const Start initial{0, 21, 35, 9};

// 'u' and 'd' move by 16 * cols, 'U' and 'D' by that times rows: 35 columns give 560 and 21 rows
// 11760, while 5 columns and 3 rows give 80 and 240. Shrinking repaints, but growing does not, nor
// does a shrink stopped at 1; 'l' switches the pitch between 9 and 8 and repaints both ways.
// Offsets wrap in 32 bits: INT32_MAX + 16 becomes INT32_MIN + 15.
const KeyCase key_cases[] = {
    {'u', initial, {-560, 21, 35, 9}, false},
    {'d', initial, {560, 21, 35, 9}, false},
    {'U', initial, {-11760, 21, 35, 9}, false},
    {'D', initial, {11760, 21, 35, 9}, false},
    {'m', initial, {-16, 21, 35, 9}, false},
    {'n', initial, {16, 21, 35, 9}, false},
    {' ', initial, {1, 21, 35, 9}, false},
    {'z', initial, {-1, 21, 35, 9}, false},
    {'u', {1000, 3, 5, 8}, {920, 3, 5, 8}, false},
    {'D', {1000, 3, 5, 8}, {1240, 3, 5, 8}, false},
    {'1', initial, initial, false},
    {'1', {0, 20, 35, 9}, initial, false},
    {'1', {0, 1, 4, 9}, {0, 2, 4, 9}, false},
    {'2', initial, {0, 20, 35, 9}, true},
    {'2', {0, 1, 35, 9}, {0, 1, 35, 9}, false},
    {'3', initial, initial, false},
    {'3', {0, 21, 34, 9}, initial, false},
    {'4', initial, {0, 21, 34, 9}, true},
    {'4', {0, 21, 1, 9}, {0, 21, 1, 9}, false},
    {'l', initial, {0, 21, 35, 8}, true},
    {'l', {0, 21, 35, 8}, initial, true},
    {'L', initial, initial, false},
    {'N', initial, initial, false},
    {'x', initial, initial, false},
    {0, initial, initial, false},
    {27, initial, initial, false},
    {255, initial, initial, false},
    {'n', {INT32_MAX, 21, 35, 9}, {INT32_MIN + 15, 21, 35, 9}, false},
    {'z', {INT32_MIN, 21, 35, 9}, {INT32_MAX, 21, 35, 9}, false},
    {'D', {INT32_MAX - 100, 21, 35, 9}, {INT32_MIN + 11659, 21, 35, 9}, false},
    {'U', {INT32_MIN + 100, 21, 35, 9}, {INT32_MAX - 11659, 21, 35, 9}, false},
};

ViewState view_of(const Start &s) {
  ViewState view;
  view.offset = s.offset;
  view.rows = s.rows;
  view.cols = s.cols;
  view.pitch = s.pitch;
  return view;
}

TEST(ApplyKey, EveryCommandAndLimit) {
  start_headless_library();
  for (const KeyCase &c : key_cases) {
    // Each case needs a fresh screen, because a repaint left by an earlier case would fail the
    // untouched check.
    LogicalScreen screen;
    ViewState view = view_of(c.before);
    apply_key(view, c.code, screen.get());
    const std::string label = "code " + std::to_string(c.code) + " from offset " +
                              std::to_string(c.before.offset) + ", " +
                              std::to_string(c.before.rows) + " x " + std::to_string(c.before.cols);
    EXPECT_EQ(view.offset, c.after.offset) << label;
    EXPECT_EQ(view.rows, c.after.rows) << label;
    EXPECT_EQ(view.cols, c.after.cols) << label;
    EXPECT_EQ(view.pitch, c.after.pitch) << label;
    // This covers code 27, ASCII Escape, as well: apply_key must not set quit for it.
    EXPECT_FALSE(view.quit) << label;
    const auto area = [](int, int) { return tile_area_colour; };
    const auto none = [](int, int) { return untouched; };
    EXPECT_EQ(first_difference(screen, 0, 0, tile_area_width, tile_area_height,
                               c.clears ? std::function<int(int, int)>(area) : none),
              "")
        << label;
    // The strip just right of the tile area must stay untouched even when the key repaints, which
    // catches a fill that is too wide.
    EXPECT_EQ(first_difference(screen, tile_area_width, 0, 4, 200, none), "") << label;
  }
}

TEST(ApplyKey, MovesUndoEachOther) {
  start_headless_library();
  LogicalScreen screen;
  const char pairs[][2] = {{'n', 'm'}, {' ', 'z'}, {'d', 'u'}, {'D', 'U'}};
  for (const Start &start : {initial, Start{-7, 4, 9, 8}, Start{INT32_MAX, 21, 35, 9}}) {
    for (const auto &pair : pairs) {
      ViewState view = view_of(start);
      apply_key(view, pair[0], screen.get());
      // Without this check, a pair of keys that both did nothing would pass the comparison below.
      EXPECT_NE(view.offset, start.offset) << pair[0];
      apply_key(view, pair[1], screen.get());
      EXPECT_EQ(view.offset, start.offset) << pair[0] << pair[1];
    }
  }
}

TEST(CommandTable, EachCodeOnceWithAHelpLine) {
  const auto table = command_table();
  for (std::size_t i = 0; i < table.size(); ++i) {
    EXPECT_NE(std::string(table[i].what), "") << table[i].code;
    // Starting at i + 1 compares each pair once and no entry with itself.
    for (std::size_t k = i + 1; k < table.size(); ++k)
      EXPECT_NE(table[i].code, table[k].code);
  }
}

} // namespace
