// The map's worker thread: a coarse pass that reads one block of every cell, spread over the
// image so that the whole column has a first guess within milliseconds, then a pass that reads
// every block of every cell. Start with run, then bring_up_to_date.
#include "map_worker.h"

#include <utility>
#include <vector>

#include "background.h"

namespace {

// The loop is woken at most this often while a pass runs (and once at its end): often enough
// that the map visibly grows, rarely enough that redrawing it costs the keys nothing.
constexpr auto ring_interval = std::chrono::milliseconds(30);

// How long after a key, a click or a wheel step the worker reads nothing: longer than a
// frame takes at any factor, short enough that the map goes on between keys typed by hand.
constexpr auto aside_after_act = std::chrono::milliseconds(5);

std::int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Bytes read at a time: a whole number of blocks, small enough to stay in the cache.
constexpr std::int64_t chunk_bytes = 64 * block_bytes;

// On a page's start, as --regions reads (regions.cpp, where a buffer off a cache line's start
// made the system's copy several times slower; here the whole 1 GiB classing went from 1.68 to
// 1.64 s).
struct alignas(4096) Chunk {
  std::uint8_t bytes[static_cast<std::size_t>(chunk_bytes)];
};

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

std::unique_ptr<MapWorker> MapWorker::start(std::unique_ptr<ImageReader> reader) {
  std::unique_ptr<Wakeup> wakeup = Wakeup::create();
  if (reader == nullptr || wakeup == nullptr)
    return nullptr;
  return std::make_unique<MapWorker>(std::move(reader), std::move(wakeup));
}

// The first look is taken here, so that the image's size (and where a click goes) is known
// from the first frame, however late the thread gets a core.
MapWorker::MapWorker(std::unique_ptr<ImageReader> reader, std::unique_ptr<Wakeup> wakeup)
    : reader_(std::move(reader)), wakeup_(std::move(wakeup)), handle_(wakeup_->handle()),
      pending_(grow) {
  fit_cells(cells_, reader_->look());
  thread_ = std::thread([this] { run(); });
}

MapWorker::~MapWorker() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  asked_.notify_one();
  thread_.join();
}

std::span<const WaitHandle> MapWorker::handles() const {
  return {&handle_, 1};
}

bool MapWorker::wants_redraw(const ViewState &) {
  wakeup_->clear();
  return true;
}

void MapWorker::ask(Work work) {
  {
    std::lock_guard lock(mutex_);
    pending_ |= work;
  }
  asked_.notify_one();
}

void MapWorker::image_grew() {
  ask(grow);
}

void MapWorker::image_changed() {
  ask(recheck);
}

void MapWorker::clear_changes() {
  std::lock_guard lock(mutex_);
  for (MapCell &cell : cells_.cells)
    cell.changed = false;
  ++version_;
}

void MapWorker::user_acted() {
  last_act_ns_ = now_ns();
}

// Waits while the user's last act is recent: the frames it brings go first. The image is let
// go of meanwhile, so that while keys flow the worker never holds it (on Windows a writer
// that opens it exclusively, or a rename over it, would fail); the next read opens it again.
void MapWorker::stand_aside() {
  const auto aside = std::chrono::nanoseconds(aside_after_act).count();
  bool let_go = false;
  for (std::int64_t since; !stopping_ && (since = now_ns() - last_act_ns_) < aside;) {
    if (!std::exchange(let_go, true))
      reader_->let_go();
    std::this_thread::sleep_for(std::chrono::nanoseconds(aside - since));
  }
}

std::uint64_t MapWorker::version() const {
  std::lock_guard lock(mutex_);
  return version_;
}

MapCells MapWorker::cells() const {
  std::lock_guard lock(mutex_);
  return cells_;
}

bool MapWorker::busy() const {
  std::lock_guard lock(mutex_);
  return working_ || pending_ != 0;
}

// Waits for work, does it, and rings once it is done; work asked for meanwhile is done next.
void MapWorker::run() {
  run_in_background();
  std::unique_lock lock(mutex_);
  for (;;) {
    asked_.wait(lock, [this] { return stopping_ || pending_ != 0; });
    if (stopping_)
      return;
    const bool marking = (pending_ & recheck) != 0;
    pending_ = 0;
    working_ = true;
    lock.unlock();
    const bool worked = bring_up_to_date(marking);
    reader_->let_go();
    lock.lock();
    working_ = false;
    if (worked)
      wakeup_->ring();
  }
}

// One look at the image, the cells fitted to its size, then the two passes; false when
// nothing was to do (a stream's poke with no new bytes). A size that changed meanwhile (a
// file rewritten without a watch) asks for another round.
bool MapWorker::bring_up_to_date(bool marking) {
  const std::int64_t image_bytes = reader_->look();
  if (!marking && image_bytes == done_bytes_)
    return false;
  {
    std::lock_guard lock(mutex_);
    fit_cells(cells_, image_bytes);
    ++version_;
  }
  publish(true);
  sample_cells(image_bytes, marking);
  publish(true);
  class_cells(image_bytes, marking);
  if (stopping_)
    return true;
  done_bytes_ = image_bytes;
  if (reader_->look() != image_bytes) {
    std::lock_guard lock(mutex_);
    pending_ |= grow;
  }
  return true;
}

// The coarse pass: the first block of each cell not yet read, in spread order; when
// `marking`, those cells are new bytes and marked.
void MapWorker::sample_cells(std::int64_t image_bytes, bool marking) {
  const std::int64_t span = cell_bytes(cells_); // the layout changes only on this thread
  std::vector<std::uint8_t> block(block_bytes);
  for (std::size_t i : spread_order(cells_.cells.size())) {
    stand_aside();
    if (stopping_)
      return;
    {
      std::lock_guard lock(mutex_);
      if (cells_.cells[i].state != MapCell::unclassed)
        continue;
    }
    const std::int64_t first = static_cast<std::int64_t>(i) * span;
    const std::size_t got = reader_->read(
        first, block.data(), static_cast<std::size_t>(std::min(block_bytes, image_bytes - first)));
    if (got == 0)
      continue; // shrunk meanwhile: the next round sees it
    const BlockVerdict verdict = classify_block(block.data(), got, first);
    // A cell of one block is read whole by its sample and keeps the hash the fine pass would
    // give it, so that a rebuild during the first pass is compared, not taken as new bytes;
    // it is classed unless it is the image's last and short of a block.
    const std::int64_t cell_count = std::min(span, image_bytes - first);
    const bool read_whole = span == block_bytes && got == static_cast<std::size_t>(cell_count);
    {
      std::lock_guard lock(mutex_);
      MapCell &cell = cells_.cells[i];
      cell.kind = verdict.kind;
      cell.state = read_whole && cell_count == span ? MapCell::classed : MapCell::sampled;
      if (read_whole)
        cell.hash = mix(first_hash, block.data(), got);
      cell.changed = cell.changed || marking; // a cell read for the first time: new bytes
      ++version_;
    }
    publish(false);
  }
}

// Reads `count` bytes from `first` in chunks; returns their hash, and counts the blocks'
// classes into `counts` when given. `whole` is false when fewer bytes came.
std::uint32_t MapWorker::read_cell(std::int64_t first, std::int64_t count, BlockCounts *counts,
                                   bool &whole) {
  static thread_local const std::unique_ptr<Chunk> chunk = std::make_unique<Chunk>();
  std::uint64_t hash = first_hash;
  whole = true;
  for (std::int64_t done = 0; done < count && !stopping_;) {
    stand_aside();
    const auto wanted = static_cast<std::size_t>(std::min(chunk_bytes, count - done));
    const std::size_t got = reader_->read(first + done, chunk->bytes, wanted);
    hash = mix(hash, chunk->bytes, got);
    for (std::size_t at = 0; counts != nullptr && at < got; at += block_bytes) {
      const std::size_t size = std::min<std::size_t>(block_bytes, got - at);
      ++(*counts)[static_cast<int>(
          classify_block(chunk->bytes + at, size, first + done + at).kind)];
    }
    if (got < wanted) {
      whole = false;
      break;
    }
    done += static_cast<std::int64_t>(got);
  }
  return static_cast<std::uint32_t>(hash);
}

// The fine pass: every block of every cell not yet classed whole. When `marking`, a cell
// classed before is read for its hash first and classed again only when its bytes changed,
// and then marked; a cell that had no bytes before is new bytes, marked too.
void MapWorker::class_cells(std::int64_t image_bytes, bool marking) {
  const std::int64_t span = cell_bytes(cells_);
  for (std::size_t i = 0; i < cells_.cells.size() && !stopping_; ++i) {
    if (!marking && recheck_asked())
      return; // the marking pass comes next, and compares what this one has not reached yet
    MapCell before;
    {
      std::lock_guard lock(mutex_);
      before = cells_.cells[i];
    }
    if (before.state == MapCell::classed && !marking)
      continue;
    const std::int64_t first = static_cast<std::int64_t>(i) * span;
    const std::int64_t count = std::min(span, image_bytes - first);
    bool whole = true;
    if (before.state == MapCell::classed &&
        read_cell(first, count, nullptr, whole) == before.hash && whole)
      continue;
    BlockCounts counts{};
    const std::uint32_t hash = read_cell(first, count, &counts, whole);
    if (stopping_)
      return;
    {
      std::lock_guard lock(mutex_);
      MapCell &cell = cells_.cells[i];
      cell.kind = cell_class(counts);
      cell.state = whole && first + span <= image_bytes ? MapCell::classed : MapCell::sampled;
      cell.hash = hash;
      cell.changed =
          cell.changed || (marking && (before.state != MapCell::sampled || before.hash != hash));
      ++version_;
    }
    publish(false);
  }
}

// A rebuild came while a pass that does not mark runs: a cell that pass would class from the
// new bytes, after its sample of the old ones, must be compared instead, and marked.
bool MapWorker::recheck_asked() const {
  std::lock_guard lock(mutex_);
  return (pending_ & recheck) != 0;
}

// Rings the loop: at once when `now`, otherwise when the last ring is ring_interval old.
void MapWorker::publish(bool now) {
  const auto time = std::chrono::steady_clock::now();
  if (!now && time - last_ring_ < ring_interval)
    return;
  last_ring_ = time;
  wakeup_->ring();
}
