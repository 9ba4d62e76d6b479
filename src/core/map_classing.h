// What the map's classing decides, whatever runs it: the rounds of work asked for (new bytes,
// a live redraw), a coarse pass that reads one block of every cell in spread order, then a
// fine pass that reads every block, which bytes to read next and what they make of the cells.
// It reads nothing itself: a driver asks next_read, reads, and hands the bytes to take (a
// thread in map_worker.cpp, slices between the page's events in web/map_worker_web.cpp).
// Start with begin_round.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "map.h"

// The most bytes a read is asked for: a whole number of blocks, small enough to stay in the
// cache between the read and the classing.
constexpr std::size_t map_read_bytes = 64 * block_bytes;

// Bytes the classing wants next: `count` from `first`; `pass_began` on the fine pass's first.
struct MapRead {
  std::int64_t first;
  std::size_t count;
  bool pass_began;
};

class MapClassing {
public:
  enum Work : unsigned { grow = 1, recheck = 2 };
  // The cells fitted to an image of `image_bytes`, a first round asked for.
  explicit MapClassing(std::int64_t image_bytes);

  // From any thread: the cells as the loop reads them, and the work it asks for.
  void ask(unsigned work);
  void clear_changes();
  MapCells cells() const;
  std::uint64_t version() const;
  bool work_asked() const;
  // Another file of `image_bytes` in the place of the one classed: nothing of it classed yet,
  // a first round asked for. From the driver's thread, between its rounds' reads.
  void restart(std::int64_t image_bytes);

  // From the driver's one thread. The work asked for so far, taken: true when it marks.
  bool take_work();
  // A round on an image of `image_bytes` (a fresh look); false when it has nothing to do
  // (no marking, and the size the last round classed).
  bool begin_round(bool marking, std::int64_t image_bytes);
  // The bytes the round wants next; nullopt when it is over.
  std::optional<MapRead> next_read();
  // The bytes of that read, fewer than asked at the image's end; true when a cell changed.
  bool take(const std::uint8_t *bytes, std::size_t got);
  // The round over: the image's size now, another round asked for when it differs.
  void end_round(std::int64_t image_bytes_now);

private:
  enum class Pass { none, sample, fine };
  bool take_sample(const std::uint8_t *bytes, std::size_t got);
  bool take_chunk(const std::uint8_t *bytes, std::size_t got);
  std::optional<MapRead> next_cell();
  MapRead chunk_read() const;

  mutable std::mutex mutex_;
  MapCells cells_;            // under mutex_; only the driver changes their layout
  std::uint64_t version_ = 0; // under mutex_: one more for each change of cells_
  unsigned pending_ = grow;   // Work bits asked for, under mutex_

  // The round under way: the driver's own.
  std::int64_t done_bytes_ = -1; // the size the last finished round classed
  Pass pass_ = Pass::none;
  bool marking_ = false;
  std::int64_t image_bytes_ = 0, span_ = 0;
  std::vector<std::size_t> order_; // the coarse pass's cells, spread
  std::size_t next_ = 0;           // the coarse pass's place in order_, or the fine pass's cell
  // The fine pass's cell under way: read for its hash alone first when it was classed before.
  bool in_cell_ = false, comparing_ = false, pass_announced_ = false;
  MapCell before_;
  std::int64_t cell_first_ = 0, cell_count_ = 0, cell_done_ = 0;
  std::uint64_t hash_ = 0;
  bool whole_ = true;
  BlockCounts counts_{};
};
