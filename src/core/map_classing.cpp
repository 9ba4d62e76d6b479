// The map's classing as a sequence of reads: begin_round, then next_read and take in turn
// until next_read has no more, then end_round. The coarse pass is next_read's first part,
// the fine pass (next_cell, take_chunk) its second.
#include "map_classing.h"

#include <algorithm>

namespace {

constexpr auto chunk_bytes = static_cast<std::int64_t>(map_read_bytes);

// The cells in an order that halves the gaps between the cells done so far: 0, n/2, n/4,
// 3n/4, ... so an interrupted or slow coarse pass still covers the whole column evenly.
std::vector<std::size_t> spread_order(std::size_t count) {
  std::size_t span = 1;
  int bits = 0;
  while (span < count) {
    span <<= 1;
    ++bits;
  }
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < span; ++i) {
    std::size_t reversed = 0;
    for (int bit = 0; bit < bits; ++bit)
      reversed |= (i >> bit & 1) << (bits - 1 - bit);
    if (reversed < count)
      order.push_back(reversed);
  }
  return order;
}

// Where a cell's hash starts.
constexpr std::uint64_t first_hash = 0xCBF29CE484222325ull;

// A fast hash of a cell's bytes, eight at a time, to tell whether a rebuild changed them.
std::uint32_t mix(std::uint64_t hash, const std::uint8_t *bytes, std::size_t count) {
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    std::uint64_t word = 0;
    for (int k = 0; k < 8; ++k)
      word |= static_cast<std::uint64_t>(bytes[i + k]) << (8 * k);
    hash = (hash ^ word) * 0x9E3779B97F4A7C15ull;
    hash ^= hash >> 29;
  }
  for (; i < count; ++i)
    hash = (hash ^ bytes[i]) * 0x100000001B3ull;
  return static_cast<std::uint32_t>(hash ^ hash >> 32);
}

} // namespace

MapClassing::MapClassing(std::int64_t image_bytes) {
  fit_cells(cells_, image_bytes);
}

void MapClassing::ask(unsigned work) {
  std::lock_guard lock(mutex_);
  pending_ |= work;
}

void MapClassing::clear_changes() {
  std::lock_guard lock(mutex_);
  for (MapCell &cell : cells_.cells)
    cell.changed = false;
  ++version_;
}

MapCells MapClassing::cells() const {
  std::lock_guard lock(mutex_);
  return cells_;
}

std::uint64_t MapClassing::version() const {
  std::lock_guard lock(mutex_);
  return version_;
}

bool MapClassing::work_asked() const {
  std::lock_guard lock(mutex_);
  return pending_ != 0;
}

void MapClassing::restart(std::int64_t image_bytes) {
  {
    std::lock_guard lock(mutex_);
    cells_ = MapCells{};
    fit_cells(cells_, image_bytes);
    ++version_;
    pending_ = grow;
  }
  done_bytes_ = -1;
  pass_ = Pass::none;
}

bool MapClassing::take_work() {
  std::lock_guard lock(mutex_);
  const bool marking = (pending_ & recheck) != 0;
  pending_ = 0;
  return marking;
}

bool MapClassing::begin_round(bool marking, std::int64_t image_bytes) {
  if (!marking && image_bytes == done_bytes_)
    return false;
  {
    std::lock_guard lock(mutex_);
    fit_cells(cells_, image_bytes);
    ++version_;
  }
  marking_ = marking;
  image_bytes_ = image_bytes;
  span_ = cell_bytes(cells_); // the layout changes only here
  order_ = spread_order(cells_.cells.size());
  next_ = 0;
  in_cell_ = false;
  pass_announced_ = false;
  pass_ = Pass::sample;
  return true;
}

void MapClassing::end_round(std::int64_t image_bytes_now) {
  pass_ = Pass::none;
  done_bytes_ = image_bytes_;
  if (image_bytes_now != image_bytes_)
    ask(grow);
}

// The coarse pass: the first block of each cell not yet read, in spread order.
std::optional<MapRead> MapClassing::next_read() {
  if (pass_ == Pass::sample) {
    for (; next_ < order_.size(); ++next_) {
      std::lock_guard lock(mutex_);
      if (cells_.cells[order_[next_]].state == MapCell::unclassed) {
        const std::int64_t first = static_cast<std::int64_t>(order_[next_]) * span_;
        return MapRead{first, static_cast<std::size_t>(std::min(block_bytes, image_bytes_ - first)),
                       false};
      }
    }
    pass_ = Pass::fine;
    next_ = 0;
  }
  if (pass_ != Pass::fine)
    return std::nullopt;
  if (in_cell_)
    return chunk_read();
  return next_cell();
}

bool MapClassing::take(const std::uint8_t *bytes, std::size_t got) {
  return pass_ == Pass::sample ? take_sample(bytes, got) : take_chunk(bytes, got);
}

// When `marking`, a sampled cell is new bytes and marked. A cell of one block is read whole
// by its sample and keeps the hash the fine pass would give it, so that a rebuild during the
// first pass is compared, not taken as new bytes; it is classed unless it is the image's last
// and short of a block.
bool MapClassing::take_sample(const std::uint8_t *bytes, std::size_t got) {
  const std::size_t i = order_[next_++];
  if (got == 0)
    return false; // shrunk meanwhile: the next round sees it
  const std::int64_t first = static_cast<std::int64_t>(i) * span_;
  const BlockClass kind = class_of_block(bytes, got);
  const std::int64_t cell_count = std::min(span_, image_bytes_ - first);
  const bool read_whole = span_ == block_bytes && got == static_cast<std::size_t>(cell_count);
  std::lock_guard lock(mutex_);
  MapCell &cell = cells_.cells[i];
  cell.kind = kind;
  cell.state = read_whole && cell_count == span_ ? MapCell::classed : MapCell::sampled;
  if (read_whole)
    cell.hash = mix(first_hash, bytes, got);
  cell.changed = cell.changed || marking_;
  ++version_;
  return true;
}

// The fine pass: every block of every cell not yet classed whole. When marking, a cell
// classed before is read for its hash first and classed again only when its bytes changed,
// and then marked; a cell that had no bytes before is new bytes, marked too. A rebuild asked
// for while a pass that does not mark runs ends it: a cell it would class from the new bytes,
// after its sample of the old ones, must be compared instead, by the marking round next.
std::optional<MapRead> MapClassing::next_cell() {
  for (; next_ < cells_.cells.size(); ++next_) {
    {
      std::lock_guard lock(mutex_);
      if (!marking_ && (pending_ & recheck) != 0)
        return std::nullopt;
      before_ = cells_.cells[next_];
    }
    if (before_.state == MapCell::classed && !marking_)
      continue;
    cell_first_ = static_cast<std::int64_t>(next_) * span_;
    cell_count_ = std::min(span_, image_bytes_ - cell_first_);
    comparing_ = before_.state == MapCell::classed;
    cell_done_ = 0;
    hash_ = first_hash;
    whole_ = true;
    counts_ = {};
    in_cell_ = true;
    MapRead read = chunk_read();
    read.pass_began = !std::exchange(pass_announced_, true);
    return read;
  }
  return std::nullopt;
}

MapRead MapClassing::chunk_read() const {
  return MapRead{cell_first_ + cell_done_,
                 static_cast<std::size_t>(std::min(chunk_bytes, cell_count_ - cell_done_)), false};
}

// A chunk of the cell under way: hashed, its blocks counted unless only compared; once the
// cell is read (or the image ended in it), compared or classed. A cell keeps classes only, so
// no block's phase is judged here: a click judges its own block's.
bool MapClassing::take_chunk(const std::uint8_t *bytes, std::size_t got) {
  const std::size_t wanted = chunk_read().count;
  hash_ = mix(hash_, bytes, got);
  for (std::size_t at = 0; !comparing_ && at < got; at += block_bytes) {
    const std::size_t size = std::min<std::size_t>(block_bytes, got - at);
    ++counts_[static_cast<int>(class_of_block(bytes + at, size))];
  }
  if (got < wanted)
    whole_ = false;
  else
    cell_done_ += static_cast<std::int64_t>(got);
  if (whole_ && cell_done_ < cell_count_)
    return false;
  const auto hash = static_cast<std::uint32_t>(hash_);
  if (comparing_) {
    comparing_ = false;
    if (hash == before_.hash && whole_) {
      in_cell_ = false;
      ++next_;
      return false;
    }
    cell_done_ = 0; // changed: read again, and classed
    hash_ = first_hash;
    whole_ = true;
    return false;
  }
  in_cell_ = false;
  std::lock_guard lock(mutex_);
  MapCell &cell = cells_.cells[next_++];
  cell.kind = cell_class(counts_);
  cell.state = whole_ && cell_first_ + span_ <= image_bytes_ ? MapCell::classed : MapCell::sampled;
  cell.hash = hash;
  cell.changed =
      cell.changed || (marking_ && (before_.state != MapCell::sampled || before_.hash != hash));
  ++version_;
  return true;
}
