// The map of the whole image beside the page: cells that each cover a run of blocks and the
// class they show, how a cell's class comes from its blocks' classes, and the column of pixels
// drawn from the cells with the page's thumb and the spans a live redraw changed. No window
// and no thread: map_worker.cpp fills the cells, the loop draws them. Start with MapCells.
#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "classify.h"
#include "events.h"
#include "map_column.h"
#include "view_state.h"

// At most this many cells, whatever the image's size: 8 KiB of them. 1024 is more than the
// column's 200 N rows at any factor a desktop gives, so each row has a cell of its own up to
// factor 5.
constexpr int max_map_cells = 1024;

struct MapCell {
  enum State : std::uint8_t {
    unclassed, // nothing read yet
    sampled,   // one block read: a first guess, shown at once
    classed,   // every block read; `hash` holds its bytes' hash
  };
  BlockClass kind = BlockClass::blank;
  State state = unclassed;
  bool changed = false; // a live redraw changed its bytes; cleared by the next key
  std::uint32_t hash = 0;
};

// The map: the image's size when it was last looked at, and its cells, each covering
// blocks_per_cell blocks (a power of two), the last one perhaps fewer.
struct MapCells {
  std::int64_t image_bytes = 0;
  std::int64_t blocks_per_cell = 1;
  std::vector<MapCell> cells;
};

constexpr std::int64_t cell_bytes(const MapCells &map) {
  return map.blocks_per_cell * block_bytes;
}

// Fits the cells to an image of `image_bytes`: the fewest blocks per cell (a power of two)
// that keeps max_map_cells enough. When a growing image doubles the blocks per cell, each
// pair of cells becomes one that shows tiles if either did, otherwise the first's class, and
// must be read again. Cells past the end go; new ones start unclassed.
void fit_cells(MapCells &map, std::int64_t image_bytes);

// How many blocks of each BlockClass a cell holds, indexed by the class.
using BlockCounts = std::array<std::int64_t, 5>;

// The class a cell shows: tiles when at least one block in eight is tile art, since art is
// what the map is looked at for and a cell of a long file may hold a small picture among its
// code; otherwise the class of most of its blocks (the earlier class on a tie).
BlockClass cell_class(const BlockCounts &counts);

// A window row of the column at `factor`: 200 factor rows cover the image linearly, row r
// from byte floor(r * image_bytes / rows). 0 for an empty image.
std::int64_t byte_at_row(int row, int rows, std::int64_t image_bytes);

// The column's pixels at `factor`, (16 factor) x (200 factor) MapColour values row by row:
// the change marks at the left (2 factor wide), then the class of the cells under the row's
// bytes (tiles when any of them is, else the first's); rows that show the page's bytes are the
// thumb, white at both edges of the class (2 factor wide each), at least 2 factor rows tall. An
// empty image is all gutter.
void draw_column(const MapCells &map, const ViewState &view, int factor,
                 std::vector<std::uint8_t> &pixels);

// The first and last window rows of the thumb at `factor`, as draw_column marks them; 0, 0
// for an empty image.
std::pair<int, int> thumb_of(const MapCells &map, const ViewState &view, int factor);

// Where a click on a block goes: its in-phase offset when it is tile art (its first position
// p with p % 16 == phase), else its first byte; never past the last offset a view reaches.
std::int32_t click_target(std::int64_t block_first, const BlockVerdict &verdict);

// The key a wheel step stands for: a row (u, d), with Shift a byte (z, Space), with Ctrl a
// page (U, D). `forward` is a step towards the user, down the image.
int wheel_code(bool forward, unsigned modifiers);
