// The map without a window: cells fitted to sizes from nothing to 3 GiB, a cell's class from
// its blocks', the column's pixels against a model of them written here, where a click goes,
// the wheel's keys, and the worker classing an image in memory that grows, shrinks and changes.
#include <climits>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "map.h"
#include "map_worker.h"

namespace {

// Checks the map in two layers. The pure functions run first on tables of cases, and the drawn
// column is compared pixel by pixel with modelled_pixel. The MapWorker tests then share one path:
// runs makes the bytes, a MemoryReader hands them to the worker, settled waits and takes its
// cells, and expect_classes compares them with classes worked out directly from the same bytes.
// After the reader's bytes are replaced, the worker has to be told through image_changed or
// image_grew before settled is called again.
constexpr std::int64_t KiB = 1024, MiB = 1024 * KiB, GiB = 1024 * MiB;

struct FitCase {
  std::int64_t bytes;
  std::int64_t blocks_per_cell;
  std::size_t cells;
};

TEST(MapCells, FitToEverySize) {
  // A block is 1024 bytes, a started one counting whole, and blocks_per_cell doubles until at most
  // 1024 cells are needed. 1 MiB + 1 is 1025 blocks, so two to a cell and 513 cells; 3 GiB is
  // 3145728 blocks, where 2048 to a cell would still need 1536 cells, so 4096 and 768.
  const FitCase cases[] = {
      {0, 1, 0},
      {1, 1, 1},
      {1024, 1, 1},
      {1025, 1, 2},
      {1 * MiB, 1, 1024},
      {1 * MiB + 1, 2, 513},
      {4 * MiB, 4, 1024},
      {1 * GiB, 1024, 1024},
      {3 * GiB, 4096, 768},
  };
  for (const FitCase &c : cases) {
    MapCells map;
    fit_cells(map, c.bytes);
    EXPECT_EQ(map.blocks_per_cell, c.blocks_per_cell) << c.bytes << " bytes";
    EXPECT_EQ(map.cells.size(), c.cells) << c.bytes << " bytes";
    EXPECT_EQ(map.image_bytes, c.bytes);
  }
}

TEST(MapCells, GrowingPastTheCellsMergesPairs) {
  MapCells map;
  // Exactly 1024 cells of one block each, the fullest layout, so one more byte forces the merge.
  fit_cells(map, 1 * MiB);
  for (MapCell &cell : map.cells) {
    cell.kind = BlockClass::data;
    cell.state = MapCell::classed;
  }
  map.cells[3].kind = BlockClass::tiles; // pairs 0+1, 2+3: the second shows tiles
  // Old cell 1000 falls into new cell 500 with its classed neighbour 1001; one unclassed half is
  // enough to leave the merged cell unclassed.
  map.cells[1000].state = MapCell::unclassed;
  fit_cells(map, 1 * MiB + 1);
  ASSERT_EQ(map.blocks_per_cell, 2);
  ASSERT_EQ(map.cells.size(), 513u);
  EXPECT_EQ(map.cells[0].kind, BlockClass::data);
  EXPECT_EQ(map.cells[1].kind, BlockClass::tiles);
  EXPECT_EQ(map.cells[1].state, MapCell::sampled); // read again at the new size
  EXPECT_EQ(map.cells[500].state, MapCell::unclassed);
  EXPECT_EQ(map.cells[512].state, MapCell::unclassed); // the new byte's cell
  fit_cells(map, 10);                                  // shrunk: the layout stays, cells go
  EXPECT_EQ(map.cells.size(), 1u);
}

TEST(MapCells, ClassOfACell) {
  struct Case {
    BlockCounts counts; // blank, tiles, text, random, data
    BlockClass shown;
  };
  // One tiles block in eight is enough to show tiles, one in nine is not. Otherwise the largest
  // count wins, a tie goes to the earlier class (text over random at 3 to 3), and no blocks at all
  // give blank.
  const Case cases[] = {
      {{1, 0, 0, 0, 0}, BlockClass::blank}, {{0, 0, 0, 0, 3}, BlockClass::data},
      {{0, 1, 0, 0, 7}, BlockClass::tiles}, {{0, 1, 0, 0, 8}, BlockClass::data},
      {{2, 0, 5, 1, 4}, BlockClass::text},  {{0, 0, 3, 3, 0}, BlockClass::text},
      {{0, 0, 0, 0, 0}, BlockClass::blank},
  };
  for (const Case &c : cases)
    EXPECT_EQ(cell_class(c.counts), c.shown)
        << c.counts[0] << " " << c.counts[1] << " " << c.counts[2] << " " << c.counts[3] << " "
        << c.counts[4];
}

// The model: what the pixel at column x, window row y must be, from the map's rules as the
// README states them, worked out per pixel rather than per row.
int modelled_pixel(const MapCells &map, const ViewState &view, int factor, int x, int y) {
  if (map.image_bytes == 0)
    return map_gutter;
  const int rows = 200 * factor, width = 16 * factor;
  // The first byte of a window row, rounded down. Row `rows` gives image_bytes itself, so the last
  // row ends exactly at the image's end.
  const auto first_byte = [&](long double row) {
    return static_cast<std::int64_t>(static_cast<long double>(row) *
                                     static_cast<long double>(map.image_bytes) / rows);
  };
  // An image with fewer bytes than the column has rows gives neighbouring rows the same first
  // byte; the + 1 keeps such a row from covering nothing.
  const std::int64_t from = first_byte(y), to = std::max(first_byte(y + 1), from + 1);
  const std::int64_t span = map.blocks_per_cell * 1024;
  bool tiles = false, changed = false;
  // Starts at the cell holding `from`, not at `from`, so a cell the row enters midway counts too.
  // With 4 MiB at factor 1, row 1 covers bytes 20971 to 41942 and cells are 4096 bytes, so it
  // looks at cells 5 to 10.
  for (std::int64_t byte = from / span * span; byte < to; byte += span) {
    const MapCell &cell = map.cells[byte / span];
    // Tiles anywhere in the row win over the first cell's class, so a small patch of tiles is not
    // lost when many cells share a row; an unclassed cell's kind does not count.
    tiles |= cell.kind == BlockClass::tiles && cell.state != MapCell::unclassed;
    changed |= cell.changed;
  }
  if (x < 2 * factor)
    return changed ? map_changed : map_gutter;
  // The thumb: rows whose first byte is a byte of the page, and at least 2 factor of them.
  const std::int64_t page_first = std::max<std::int64_t>(view.offset, 0);
  // Widened to 64 bits before adding, since a page near INT32_MAX ends beyond it. A page wholly
  // before the image gives a negative page_last, which no row matches.
  const std::int64_t page_last =
      std::min<std::int64_t>(static_cast<std::int64_t>(view.offset) + view.rows * view.cols * 16,
                             map.image_bytes) -
      1;
  int top = rows, bottom = -1;
  for (int row = 0; row < rows; ++row)
    if (const std::int64_t b = first_byte(row); b >= page_first && b <= page_last) {
      top = std::min(top, row);
      bottom = row;
    }
  // With no break, the loop ends on the last row starting at or before the page. An offset past
  // the image therefore puts the thumb on the bottom row, one before the image on the top row.
  if (bottom < 0) // no row starts inside the page: the row holding its first byte
    for (int row = 0; row < rows; ++row)
      if (first_byte(row) <= page_first)
        top = bottom = row;
  bottom = std::max(bottom, top + 2 * factor - 1);
  // The minimum height may push the thumb below the column, so it moves up whole. At factor 3 a
  // thumb on row 599 grows to 599..604 and ends as 594..599.
  if (bottom >= rows) {
    top -= bottom - (rows - 1);
    bottom = rows - 1;
  }
  // The thumb is drawn as two strips, each 2 factor wide: one beside the change marks, one at the
  // right border. The classes stay visible between them.
  const bool edge = x < 4 * factor || x >= width - 2 * factor;
  if (y >= top && y <= bottom && edge)
    return map_thumb;
  const MapCell &first = map.cells[from / span];
  if (tiles)
    return map_tiles;
  // Away from tiles the row takes its first cell's class, whose enum value is itself the pixel's
  // colour index.
  return first.state == MapCell::unclassed ? map_unclassed : static_cast<int>(first.kind);
}

// Returns an empty string when draw_column agrees with the model, else the first differing pixel
// from the top left. The size is checked first because the loop indexes `pixels` by the expected
// width and height.
std::string column_difference(const MapCells &map, const ViewState &view, int factor) {
  std::vector<std::uint8_t> pixels;
  draw_column(map, view, factor, pixels);
  const int width = 16 * factor, rows = 200 * factor;
  if (pixels.size() != static_cast<std::size_t>(width * rows))
    return "size " + std::to_string(pixels.size());
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < width; ++x) {
      const int wanted = modelled_pixel(map, view, factor, x, y), found = pixels[y * width + x];
      if (wanted != found)
        return "x " + std::to_string(x) + ", y " + std::to_string(y) + ": wanted " +
               std::to_string(wanted) + ", found " + std::to_string(found);
    }
  return "";
}

// Cells of every class and state in turn, some changed.
MapCells varied_cells(std::int64_t bytes) {
  MapCells map;
  fit_cells(map, bytes);
  for (std::size_t i = 0; i < map.cells.size(); ++i) {
    // The patterns for class, state and change repeat after 15, 22 and 13 cells, lengths with no
    // common factor, so their combinations keep shifting along the map.
    map.cells[i].kind = static_cast<BlockClass>(i * 7 / 3 % 5);
    map.cells[i].state = static_cast<MapCell::State>(i % 11 == 0 ? 0 : 1 + i % 2);
    map.cells[i].changed = i % 13 == 4;
  }
  return map;
}

TEST(MapColumn, PixelsAsTheModelHasThem) {
  struct Case {
    std::int64_t bytes;
    std::int32_t offset;
    int factor;
  };
  // Besides ordinary pages, these cover images with fewer bytes than rows, pages partly or wholly
  // outside the image, a page of one last byte, and one whose end passes INT32_MAX.
  const Case cases[] = {
      {1, 0, 1},
      {1, 0, 3},
      {700, -100, 2},
      {5000, 4000, 1},
      {300 * KiB, 0, 4},
      {4 * MiB, 0, 1},
      {4 * MiB, 2 * MiB, 4},
      {4 * MiB, 4 * MiB - 1, 2},
      {4 * MiB, -50, 1},
      {4 * MiB, INT32_MAX, 3},
      {3 * GiB, INT32_MAX - 5000, 4},
      {3 * GiB, INT32_MIN, 1},
  };
  for (const Case &c : cases) {
    ViewState view;
    view.offset = c.offset;
    EXPECT_EQ(column_difference(varied_cells(c.bytes), view, c.factor), "")
        << c.bytes << " bytes at " << c.offset << ", factor " << c.factor;
  }
}

TEST(MapColumn, EmptyImageIsAllGutter) {
  MapCells map;
  fit_cells(map, 0);
  std::vector<std::uint8_t> pixels;
  draw_column(map, ViewState{}, 2, pixels);
  ASSERT_EQ(pixels.size(), 32u * 400u);
  for (std::size_t i = 0; i < pixels.size(); ++i)
    ASSERT_EQ(pixels[i], map_gutter) << "pixel " << i;
}

TEST(MapClick, TargetOfABlock) {
  struct Case {
    std::int64_t first;
    BlockVerdict verdict;
    std::int32_t target;
  };
  // A tiles block adds its phase to its first byte, 1024 + 15 giving 1039; other classes ignore
  // the phase. Blocks from 2 GiB on lie beyond a 32-bit offset and stop at INT32_MAX.
  const Case cases[] = {
      {0, {BlockClass::tiles, 0}, 0},
      {0, {BlockClass::tiles, 5}, 5},
      {1024, {BlockClass::tiles, 15}, 1039},
      {2048, {BlockClass::text, 5}, 2048},
      {3072, {BlockClass::blank, 0}, 3072},
      {INT32_MAX - 1023, {BlockClass::tiles, 15}, INT32_MAX - 1008}, // 0x7ffffc00 + 15
      {INT32_MAX - 1023, {BlockClass::tiles, 3}, INT32_MAX - 1020},
      {2 * GiB, {BlockClass::data, 0}, INT32_MAX},
      {3 * GiB - 1024, {BlockClass::tiles, 7}, INT32_MAX},
  };
  for (const Case &c : cases)
    EXPECT_EQ(click_target(c.first, c.verdict), c.target)
        << c.first << " phase " << c.verdict.phase;
}

TEST(MapWheel, KeysItStandsFor) {
  struct Case {
    bool forward;
    unsigned modifiers;
    int code;
  };
  // Control takes precedence when shift is held as well, as the last case shows.
  const Case cases[] = {
      {true, 0, 'd'},
      {false, 0, 'u'},
      {true, modifier_shift, ' '},
      {false, modifier_shift, 'z'},
      {true, modifier_control, 'D'},
      {false, modifier_control, 'U'},
      {true, modifier_shift | modifier_control, 'D'},
  };
  for (const Case &c : cases)
    EXPECT_EQ(wheel_code(c.forward, c.modifiers), c.code) << c.forward << " " << c.modifiers;
}

// An image in memory that the test changes while the worker reads it.
class MemoryReader : public ImageReader {
public:
  explicit MemoryReader(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  std::int64_t look() override {
    std::lock_guard lock(mutex_);
    return static_cast<std::int64_t>(bytes_.size());
  }
  std::size_t read(std::int64_t position, std::uint8_t *into, std::size_t count) override {
    std::lock_guard lock(mutex_);
    // Must come before the subtraction below, which is unsigned and would wrap to a huge count for
    // a position past the end.
    if (position >= static_cast<std::int64_t>(bytes_.size()))
      return 0;
    const std::size_t got = std::min(count, bytes_.size() - static_cast<std::size_t>(position));
    std::copy_n(bytes_.begin() + position, got, into);
    return got;
  }
  void set(std::vector<std::uint8_t> bytes) {
    std::lock_guard lock(mutex_);
    bytes_ = std::move(bytes);
  }

private:
  std::mutex mutex_;
  std::vector<std::uint8_t> bytes_;
};

// Bytes of three kinds in runs of `run` bytes: zeros, text, pseudo-random bytes.
std::vector<std::uint8_t> runs(std::size_t count, std::size_t run) {
  std::vector<std::uint8_t> bytes(count);
  std::uint32_t state = 12345;
  const char *words = "the quick brown fox jumps over the lazy dog\n";
  for (std::size_t i = 0; i < count; ++i) {
    // Advanced for every byte, even where it goes unused, so a byte depends on its index and `run`
    // alone. The top eight bits are taken because the low bits of such a generator repeat quickly.
    state = state * 1103515245u + 12345u;
    switch (i / run % 3) {
    case 0:
      bytes[i] = 0;
      break;
    case 1:
      // 44 is the length of `words` with its newline, so the index never reaches the terminating
      // NUL.
      bytes[i] = static_cast<std::uint8_t>(words[i % 44]);
      break;
    default:
      bytes[i] = static_cast<std::uint8_t>(state >> 24);
    }
  }
  return bytes;
}

// The classes the worker must end with, from classify_block on each block.
std::vector<BlockClass> expected_classes(const std::vector<std::uint8_t> &bytes,
                                         std::int64_t blocks_per_cell) {
  std::vector<BlockClass> classes;
  // The caller passes the layout the map really has, so the expectation holds whether or not the
  // map kept a coarser layout from an earlier size.
  const std::int64_t span = blocks_per_cell * 1024, size = static_cast<std::int64_t>(bytes.size());
  for (std::int64_t first = 0; first < size; first += span) {
    BlockCounts counts{};
    for (std::int64_t at = first; at < std::min(first + span, size); at += 1024)
      ++counts[static_cast<int>(
          classify_block(bytes.data() + at, std::min<std::int64_t>(1024, size - at), at).kind)];
    classes.push_back(cell_class(counts));
  }
  return classes;
}

// Relies on busy() being true as soon as start, image_changed or image_grew has returned;
// otherwise the loop could leave before the work began. After 20 seconds the test fails rather
// than hangs, and the cells are returned as they stand.
MapCells settled(const MapWorker &worker) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (worker.busy() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_FALSE(worker.busy()) << "the worker did not finish";
  return worker.cells();
}

void expect_classes(const MapCells &map, const std::vector<std::uint8_t> &bytes) {
  const std::vector<BlockClass> wanted = expected_classes(bytes, map.blocks_per_cell);
  // Stops here on a mismatch, since the loop below indexes both lists by the wanted size.
  ASSERT_EQ(map.cells.size(), wanted.size());
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    EXPECT_EQ(map.cells[i].kind, wanted[i]) << "cell " << i;
    EXPECT_NE(map.cells[i].state, MapCell::unclassed) << "cell " << i;
  }
}

TEST(MapWorker, ClassesEveryCell) {
  for (std::size_t size :
       {std::size_t{0}, std::size_t{1}, std::size_t{5000}, std::size_t{3 * MiB + 77}}) {
    const std::vector<std::uint8_t> bytes = runs(size, 20000);
    auto reader = std::make_unique<MemoryReader>(bytes);
    auto worker = MapWorker::start(std::move(reader));
    ASSERT_NE(worker, nullptr);
    const MapCells map = settled(*worker);
    EXPECT_EQ(map.image_bytes, static_cast<std::int64_t>(size));
    expect_classes(map, bytes);
    for (const MapCell &cell : map.cells)
      EXPECT_FALSE(cell.changed);
  }
}

TEST(MapWorker, ChangedCellsAreMarkedUntilTheNextKey) {
  std::vector<std::uint8_t> bytes = runs(600 * KiB, 50000);
  auto owned = std::make_unique<MemoryReader>(bytes);
  // Taken before the pointer is moved away: the object stays where it is, and the test can still
  // change its bytes while the worker owns it.
  MemoryReader &reader = *owned;
  auto worker = MapWorker::start(std::move(owned));
  // The first pass has to finish before the bytes change, or there would be no earlier contents
  // for the change to show against.
  settled(*worker);
  for (std::size_t i = 100 * KiB + 10; i < 100 * KiB + 20; ++i)
    bytes[i] ^= 0x55; // cell 100
  for (std::size_t i = 0; i < 10000; ++i)
    bytes.push_back(0); // grown by ten cells, the last a part of one
  reader.set(bytes);
  worker->image_changed();
  MapCells map = settled(*worker);
  expect_classes(map, bytes);
  // At one block per cell the old image filled cells 0 to 599. The 10000 new bytes fill nine more
  // and part of a tenth, 600 to 609; cells with unchanged bytes must stay unmarked.
  for (std::size_t i = 0; i < map.cells.size(); ++i)
    EXPECT_EQ(map.cells[i].changed, i == 100 || i >= 600) << "cell " << i;
  worker->clear_changes();
  for (const MapCell &cell : worker->cells().cells)
    EXPECT_FALSE(cell.changed);
}

TEST(MapWorker, FollowsAnImageThatGrowsAndShrinks) {
  std::vector<std::uint8_t> all = runs(2 * MiB + 4000, 30000);
  auto owned =
      std::make_unique<MemoryReader>(std::vector<std::uint8_t>(all.begin(), all.begin() + 1500));
  MemoryReader &reader = *owned;
  auto worker = MapWorker::start(std::move(owned));
  settled(*worker);
  // The steps go from one block per cell to two (1025 blocks) and then four (2052 blocks), so the
  // worker has to merge cells twice while following the growth.
  for (std::size_t size : {std::size_t{700 * KiB}, std::size_t{1 * MiB + 3}, all.size()}) {
    const std::vector<std::uint8_t> part(all.begin(), all.begin() + size);
    reader.set(part); // a stream's bytes so far; its last cell only partly there
    worker->image_grew();
    const MapCells map = settled(*worker);
    EXPECT_EQ(map.image_bytes, static_cast<std::int64_t>(size));
    expect_classes(map, part);
  }
  // Shrinks well below one cell of the four-block layout, so cells past the new end must go and
  // the remaining one be classed from 3000 bytes.
  const std::vector<std::uint8_t> shrunk(all.begin(), all.begin() + 3000);
  reader.set(shrunk);
  worker->image_changed();
  expect_classes(settled(*worker), shrunk);
}

} // namespace
