// The map's classing on a thread of its own, the desktops' way: it waits for work, reads what
// MapClassing asks for, stands aside while keys flow, and rings the loop's Wakeup as the cells
// fill. Start with Runner::run, then bring_up_to_date.
#include "map_worker.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "background.h"
#include "wakeup.h"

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

} // namespace

struct MapWorker::Runner {
  explicit Runner(std::unique_ptr<Wakeup> wakeup)
      : wakeup(std::move(wakeup)), handle(this->wakeup->handle()) {}
  void run(ImageReader &reader, MapClassing &classing);
  bool bring_up_to_date(ImageReader &reader, MapClassing &classing, bool marking);
  void publish(bool now);
  void stand_aside(ImageReader &reader);

  std::unique_ptr<Wakeup> wakeup;
  WaitHandle handle;
  std::mutex mutex; // for asked; the cells have their own (MapClassing)
  std::condition_variable asked;
  bool working = false; // under mutex
  std::atomic<bool> stopping{false};
  std::atomic<std::int64_t> last_act_ns{0}; // steady_clock time of the user's last act
  std::chrono::steady_clock::time_point last_ring{};
  // On a page's start, as --regions reads (regions.cpp: a buffer off a cache line's start
  // made the system's copy several times slower; the whole 1 GiB classing went from 1.68 to
  // 1.64 s).
  struct alignas(4096) Chunk {
    std::uint8_t bytes[map_read_bytes];
  };
  const std::unique_ptr<Chunk> chunk = std::make_unique<Chunk>();
  std::thread thread;
};

std::unique_ptr<MapWorker> MapWorker::start(std::unique_ptr<ImageReader> reader) {
  std::unique_ptr<Wakeup> wakeup = Wakeup::create();
  if (reader == nullptr || wakeup == nullptr)
    return nullptr;
  return std::make_unique<MapWorker>(std::move(reader),
                                     std::make_unique<Runner>(std::move(wakeup)));
}

// The first look is taken here, so that the image's size (and where a click goes) is known
// from the first frame, however late the thread gets a core.
MapWorker::MapWorker(std::unique_ptr<ImageReader> reader, std::unique_ptr<Runner> runner)
    : reader_(std::move(reader)), classing_(reader_->look()), runner_(std::move(runner)) {
  runner_->thread = std::thread([this] { runner_->run(*reader_, classing_); });
}

MapWorker::~MapWorker() {
  {
    std::lock_guard lock(runner_->mutex);
    runner_->stopping = true;
  }
  runner_->asked.notify_one();
  runner_->thread.join();
}

std::span<const WaitHandle> MapWorker::handles() const {
  return {&runner_->handle, 1};
}

bool MapWorker::wants_redraw(const ViewState &) {
  runner_->wakeup->clear();
  return true;
}

// Under the runner's lock, so that the thread's wait never misses it.
void MapWorker::ask(unsigned work) {
  {
    std::lock_guard lock(runner_->mutex);
    classing_.ask(work);
  }
  runner_->asked.notify_one();
}

void MapWorker::image_grew() {
  ask(MapClassing::grow);
}

void MapWorker::user_acted() {
  runner_->last_act_ns = now_ns();
}

bool MapWorker::busy() const {
  std::lock_guard lock(runner_->mutex);
  return runner_->working || classing_.work_asked();
}

// Waits for work, does it, and rings once it is done; work asked for meanwhile is done next.
void MapWorker::Runner::run(ImageReader &reader, MapClassing &classing) {
  run_in_background();
  std::unique_lock lock(mutex);
  for (;;) {
    asked.wait(lock, [&] { return stopping || classing.work_asked(); });
    if (stopping)
      return;
    const bool marking = classing.take_work();
    working = true;
    lock.unlock();
    const bool worked = bring_up_to_date(reader, classing, marking);
    reader.let_go();
    lock.lock();
    working = false;
    if (worked)
      wakeup->ring();
  }
}

// One look at the image, then the reads the two passes ask for; false when nothing was to do
// (a stream's poke with no new bytes). A size that changed meanwhile (a file rewritten
// without a watch) asks for another round.
bool MapWorker::Runner::bring_up_to_date(ImageReader &reader, MapClassing &classing, bool marking) {
  if (!classing.begin_round(marking, reader.look()))
    return false;
  publish(true);
  while (const std::optional<MapRead> read = classing.next_read()) {
    if (read->pass_began)
      publish(true); // the coarse pass is done: the whole column has its first guess
    stand_aside(reader);
    if (stopping)
      return true;
    const std::size_t got = reader.read(read->first, chunk->bytes, read->count);
    if (classing.take(chunk->bytes, got))
      publish(false);
  }
  if (!stopping)
    classing.end_round(reader.look());
  return true;
}

// Waits while the user's last act is recent: the frames it brings go first. The image is let
// go of meanwhile, so that while keys flow the worker never holds it (on Windows a writer
// that opens it exclusively, or a rename over it, would fail); the next read opens it again.
void MapWorker::Runner::stand_aside(ImageReader &reader) {
  const auto aside = std::chrono::nanoseconds(aside_after_act).count();
  bool let_go = false;
  for (std::int64_t since; !stopping && (since = now_ns() - last_act_ns) < aside;) {
    if (!std::exchange(let_go, true))
      reader.let_go();
    std::this_thread::sleep_for(std::chrono::nanoseconds(aside - since));
  }
}

// Rings the loop: at once when `now`, otherwise when the last ring is ring_interval old.
void MapWorker::Runner::publish(bool now) {
  const auto time = std::chrono::steady_clock::now();
  if (!now && time - last_ring < ring_interval)
    return;
  last_ring = time;
  wakeup->ring();
}
