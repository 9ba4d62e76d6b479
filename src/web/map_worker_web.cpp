// The map's classing in the browser, where the page has one thread: it runs in slices of the
// loop's own wait. While work remains, the worker's handle asks the page's script for a turn
// (after the 5 ms that follow the user's last act, and only once the browser has seen its
// input); the turn ends the wait as a ready handle, and wants_redraw spends it on a few
// milliseconds of reads, ended early by a key. Start with MapWorker::Runner::slice.
#include "map_worker.h"

#include <memory>

#include <emscripten.h>

EM_JS(void, page_map_due, (double delay_ms), { tileview.mapDue(delay_ms); });
EM_JS(int, page_input_waiting, (), { return tileview.events.length > 0 ? 1 : 0; });
EM_JS(double, page_file_generation, (), { return tileview.generation; });
EM_JS(double, page_file_number, (), { return tileview.fileNumber; });
EM_JS(int, page_painted, (), { return tileview.painted ? 1 : 0; });

namespace {

// A slice's length: short enough that a key typed meanwhile waits no longer than a frame.
constexpr double slice_ms = 4;
// How long after a key, a click or a wheel step no slice runs, as the desktop's thread
// stands aside: the frames the act brings go first.
constexpr double aside_after_act_ms = 5;
// The column is drawn again at most this often while a round runs, and at its end.
constexpr double show_interval_ms = 30;

const WaitHandle map_handle = 1; // the page's turn for the map; no descriptor behind it

} // namespace

struct MapWorker::Runner {
  bool slice(ImageReader &reader, MapClassing &classing);
  bool one_step(ImageReader &reader, MapClassing &classing);

  bool in_round = false;
  bool unshown = false; // cells changed since the column was last asked for
  double last_act_ms = -1e9, last_shown_ms = -1e9;
  double generation = 0;  // the page's file as the map last saw it
  double file_number = 0; // which file given to the page it classes
  // A read's bytes, never cleared: each read writes those it gives.
  std::unique_ptr<std::uint8_t[]> bytes{new std::uint8_t[map_read_bytes]};
};

std::unique_ptr<MapWorker> MapWorker::start(std::unique_ptr<ImageReader> reader) {
  if (reader == nullptr)
    return nullptr;
  return std::make_unique<MapWorker>(std::move(reader), std::make_unique<Runner>());
}

// The first look is taken here, so that the image's size (and where a click goes) is known
// from the first frame.
MapWorker::MapWorker(std::unique_ptr<ImageReader> reader, std::unique_ptr<Runner> runner)
    : reader_(std::move(reader)), classing_(reader_->look()), runner_(std::move(runner)) {
  runner_->generation = page_file_generation();
  runner_->file_number = page_file_number();
}

MapWorker::~MapWorker() = default;

std::span<const WaitHandle> MapWorker::handles() const {
  if (!runner_->in_round && !classing_.work_asked())
    return {};
  const double since = emscripten_get_now() - runner_->last_act_ms;
  page_map_due(since < aside_after_act_ms ? aside_after_act_ms - since : 0);
  return {&map_handle, 1};
}

bool MapWorker::wants_redraw(const ViewState &) {
  return runner_->slice(*reader_, classing_);
}

void MapWorker::ask(unsigned work) {
  classing_.ask(work);
}

// Every wait the image's handle ends comes here: another file given to the page is classed
// afresh, as a dropped file's map is on the desktop; the page's file replaced since the map
// last saw it (a live redraw) is compared cell by cell; a new size alone is grown into.
void MapWorker::image_grew() {
  const double generation = page_file_generation();
  if (page_file_number() != runner_->file_number) {
    runner_->file_number = page_file_number();
    runner_->generation = generation;
    runner_->in_round = false;
    classing_.restart(reader_->look());
  } else if (generation != runner_->generation) {
    runner_->generation = generation;
    ask(MapClassing::recheck);
  } else if (!runner_->in_round && reader_->look() != classing_.cells().image_bytes) {
    ask(MapClassing::grow);
  }
}

void MapWorker::user_acted() {
  runner_->last_act_ms = emscripten_get_now();
}

bool MapWorker::busy() const {
  return runner_->in_round || classing_.work_asked();
}

// Reads for a few milliseconds, unless the user acted just now or the browser has yet to
// paint the first frame (the wait that follows that frame ends at once, for the image); true
// when the column should be drawn again: its cells changed, and the last drawing is 30 ms old
// or the round is over.
bool MapWorker::Runner::slice(ImageReader &reader, MapClassing &classing) {
  const double start = emscripten_get_now();
  if (start - last_act_ms < aside_after_act_ms || !page_painted())
    return false;
  bool working = true;
  while (working && emscripten_get_now() - start < slice_ms && !page_input_waiting())
    working = one_step(reader, classing);
  const double now = emscripten_get_now();
  if (!unshown || (in_round && now - last_shown_ms < show_interval_ms))
    return false;
  unshown = false;
  last_shown_ms = now;
  return true;
}

// A round begun or ended, or one read taken; false when no work is left.
bool MapWorker::Runner::one_step(ImageReader &reader, MapClassing &classing) {
  if (!in_round) {
    if (!classing.work_asked())
      return false;
    const bool marking = classing.take_work();
    in_round = classing.begin_round(marking, reader.look());
    unshown = unshown || in_round;
    return true;
  }
  const std::optional<MapRead> read = classing.next_read();
  if (!read) {
    classing.end_round(reader.look());
    in_round = false;
    unshown = true;
    return true;
  }
  const std::size_t got = reader.read(read->first, bytes.get(), read->count);
  unshown = classing.take(bytes.get(), got) || unshown;
  return true;
}
