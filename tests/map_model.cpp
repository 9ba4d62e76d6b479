// The map's model for the tests: the cells' classes from the classifier's verdicts on each
// block, the column's rows over them, a click's target, the marks of a change. Start with
// model_column.
#include "map_model.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "classify.h"
#include "map_column.h"

namespace {

// The classes of the cells: the fewest blocks per cell, a power of two, for at most 1024
// cells; a cell is tile art when one block in eight is, else its most common class.
std::vector<BlockClass> model_cells(const Bytes &bytes, std::int64_t &cell_span) {
  // The size is rounded up to whole blocks, so a short last block still counts as one.
  const std::int64_t size = static_cast<std::int64_t>(bytes.size());
  const std::int64_t blocks = (size + 1023) / 1024;
  std::int64_t per_cell = 1;
  // Doubling stops at the first span that fits: 1024 blocks keep one block per cell, while 1025
  // take two and give 513 cells.
  while ((blocks + per_cell - 1) / per_cell > 1024)
    per_cell *= 2;
  cell_span = per_cell * 1024;
  std::vector<BlockClass> cells;
  std::vector<std::uint8_t> raw(bytes.begin(), bytes.end());
  for (std::int64_t first = 0; first < size; first += cell_span) {
    int count[5] = {}, total = 0;
    // The last block may be short, so it is passed with its real length. The total counts the
    // blocks actually present, so a partly filled last cell is judged by its own share.
    for (std::int64_t at = first; at < std::min(first + cell_span, size); at += 1024, ++total)
      ++count[static_cast<int>(
          classify_block(&raw[at],
                         static_cast<std::size_t>(std::min<std::int64_t>(1024, size - at)), at)
              .kind)];
    // The comparison is strict, so a tie goes to the class with the lower number.
    int most = 0;
    for (int k = 1; k < 5; ++k)
      if (count[k] > count[most])
        most = k;
    // Multiplying avoids rounding the share: one tile block is enough among 8, but 9 blocks need
    // two.
    cells.push_back(8 * count[1] >= total ? BlockClass::tiles : static_cast<BlockClass>(most));
  }
  return cells;
}

} // namespace

std::vector<int> model_column(const Bytes &bytes, std::int32_t offset, int factor) {
  const int column_width = 16 * factor, column_height = 200 * factor;
  std::vector<int> column(column_width * column_height, map_gutter);
  const std::int64_t size = static_cast<std::int64_t>(bytes.size());
  if (size == 0)
    return column;
  std::int64_t span = 0;
  const std::vector<BlockClass> cells = model_cells(bytes, span);
  // Rounding down and reaching exactly size at row column_height makes the rows cover the data
  // without gaps. With fewer bytes than rows, neighbouring rows share a first byte.
  const auto first_byte = [&](std::int64_t row) { return row * size / column_height; };
  const std::int64_t page_first = std::max<std::int64_t>(offset, 0);
  // Widening before the addition keeps a page near the top of the 32-bit range from wrapping. This
  // last byte is inclusive, and falls below page_first when the page lies wholly outside the data.
  const std::int64_t page_last = std::min<std::int64_t>(std::int64_t{offset} + 11760, size) - 1;
  // The thumb: the rows whose first byte the page shows, or else the row whose bytes hold the
  // page's first; at least 2 N rows, moved up rather than cut at the column's bottom.
  int top = column_height, bottom = -1, holder = 0;
  for (int row = 0; row < column_height; ++row) {
    if (first_byte(row) >= page_first && first_byte(row) <= page_last) {
      top = std::min(top, row);
      bottom = row;
    }
    if (first_byte(row) <= page_first)
      holder = row;
  }
  // With 4,000,000 bytes at factor 1 a row covers 20,000, so a page from 25,000 to 36,759 contains
  // no row's first byte and holder gives row 1.
  if (bottom < 0)
    top = bottom = holder;
  bottom = std::max(bottom, top + 2 * factor - 1);
  if (bottom >= column_height) {
    // At factor 1 a holder of 199 asks for rows 199 and 200; the thumb becomes 198 and 199.
    top = std::max(0, top - (bottom - column_height + 1));
    bottom = column_height - 1;
  }
  for (int row = 0; row < column_height; ++row) {
    const std::int64_t from = first_byte(row);
    // Every row stands for at least one byte, or the cell loop below could run zero times in a
    // small file.
    const std::int64_t to = std::max(first_byte(row + 1), from + 1);
    bool tiles = false;
    for (std::int64_t cell = from / span; cell <= (to - 1) / span; ++cell)
      tiles = tiles || cells[cell] == BlockClass::tiles;
    const int kind = tiles ? map_tiles : static_cast<int>(cells[from / span]);
    // The leftmost 2 * factor pixels stay gutter, the strip mark_changed paints. The thumb takes
    // only the edges, at factor 1 x 2, 3, 14 and 15, so the class still shows between them.
    for (int x = 2 * factor; x < column_width; ++x) {
      const bool edge = x < 4 * factor || x >= column_width - 2 * factor;
      column[row * column_width + x] = row >= top && row <= bottom && edge ? map_thumb : kind;
    }
  }
  return column;
}

void mark_changed(std::vector<int> &column, const Bytes &bytes, std::int64_t at, std::int64_t count,
                  int factor) {
  const int column_width = 16 * factor, column_height = 200 * factor;
  const std::int64_t size = static_cast<std::int64_t>(bytes.size());
  // The range grows outward to whole blocks: one byte changed at 1500 marks 1024 up to 2048. This
  // matches the cells of model_cells only while a cell is one block, up to 1024 blocks.
  const std::int64_t cell_first = at / 1024 * 1024, cell_end = (at + count + 1023) / 1024 * 1024;
  for (int row = 0; row < column_height; ++row) {
    const std::int64_t from = std::int64_t{row} * size / column_height;
    const std::int64_t to = std::max<std::int64_t>((row + 1) * size / column_height, from + 1);
    if (from < cell_end && to > cell_first)
      for (int x = 0; x < 2 * factor; ++x)
        column[row * column_width + x] = map_changed;
  }
}

std::int32_t expected_target(const Bytes &bytes, int row, int factor) {
  const int column_height = 200 * factor;
  // The row must lie inside the column, which keeps this byte within the data.
  const std::int64_t byte =
      std::int64_t{row} * static_cast<std::int64_t>(bytes.size()) / column_height;
  const std::int64_t first = byte / 1024 * 1024;
  const std::vector<std::uint8_t> raw(
      bytes.begin() + first, bytes.begin() + std::min<std::int64_t>(first + 1024, bytes.size()));
  const BlockVerdict verdict = classify_block(raw.data(), raw.size(), first);
  if (verdict.kind != BlockClass::tiles)
    return static_cast<std::int32_t>(first);
  // The block starts at a multiple of 16, so this adds the phase itself: block 2048 with phase 5
  // gives 2053. A phase outside 0 to 15 would never match.
  std::int64_t target = first;
  while (target % 16 != verdict.phase)
    ++target;
  return static_cast<std::int32_t>(target);
}

Bytes map_fixture(const std::string &demo_path) {
  std::ifstream demo_file(demo_path, std::ios::binary);
  // If the file cannot be opened this is simply empty, and the fixture then holds no art.
  const Bytes demo{std::istreambuf_iterator<char>(demo_file), {}};
  Bytes bytes(40 * 1024, 0);
  for (int shift : {1, 5, 11}) {
    bytes.insert(bytes.end(), shift, 0x00);
    for (int copy = 0; copy < 4; ++copy)
      bytes.insert(bytes.end(), demo.begin(), demo.end());
  }
  const std::string text = "Tiles rarely start at offset 0; step by one byte until they read.\n";
  for (int i = 0; i < 800; ++i)
    bytes.insert(bytes.end(), text.begin(), text.end());
  const Bytes random = noise(60 * 1024);
  bytes.insert(bytes.end(), random.begin(), random.end());
  bytes.insert(bytes.end(), 30 * 1024, 0xFF);
  return bytes;
}
