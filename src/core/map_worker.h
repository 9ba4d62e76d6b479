// The thread that classes the image for the map while the loop waits for keys: it fills the
// cells coarse first, then block by block, and wakes the loop through a Wakeup handle when
// there is more to show. The loop waits on it as on any RedrawSource. Start with
// MapWorker::start, then MapWorker::run in map_worker.cpp.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "image.h"
#include "map.h"
#include "redraw_source.h"
#include "wakeup.h"

class MapWorker : public RedrawSource {
public:
  // Starts classing `reader`'s bytes at once; nullptr when there is no wake-up handle.
  static std::unique_ptr<MapWorker> start(std::unique_ptr<ImageReader> reader);
  MapWorker(std::unique_ptr<ImageReader> reader, std::unique_ptr<Wakeup> wakeup);
  ~MapWorker() override;
  MapWorker(const MapWorker &) = delete;
  MapWorker &operator=(const MapWorker &) = delete;

  // The wake-up: ready when the cells have more to show.
  std::span<const WaitHandle> handles() const override;
  // True when the worker rang: the column must be drawn again.
  bool wants_redraw(const ViewState &view) override;

  // New bytes may have come (a stream's): class them.
  void image_grew();
  // A live redraw: read the image again, class again only the cells whose bytes changed and
  // mark them changed.
  void image_changed();
  // A key: the change marks go.
  void clear_changes();
  // A key, a click or a wheel step: the worker stands aside for a few milliseconds, so that
  // the frames that follow have the memory and the cores to themselves.
  void user_acted();

  // A copy of the cells as they are now.
  MapCells cells() const;
  // A number that changes whenever the cells do.
  std::uint64_t version() const;
  // True while the worker has work queued or under way; for tests and benchmarks.
  bool busy() const;

private:
  enum Work : unsigned { grow = 1, recheck = 2 };
  void run();
  bool bring_up_to_date(bool marking);
  void sample_cells(std::int64_t image_bytes, bool marking);
  void class_cells(std::int64_t image_bytes, bool marking);
  bool recheck_asked() const;
  std::uint32_t read_cell(std::int64_t first, std::int64_t count, BlockCounts *counts, bool &whole);
  void publish(bool now);
  void stand_aside();
  void ask(Work work);

  std::unique_ptr<ImageReader> reader_;
  std::unique_ptr<Wakeup> wakeup_;
  WaitHandle handle_;
  mutable std::mutex mutex_;
  std::condition_variable asked_;
  MapCells cells_;            // under mutex_; only the worker changes their layout
  std::uint64_t version_ = 0; // under mutex_: one more for each change of cells_
  unsigned pending_ = 0;      // Work bits asked for, under mutex_
  bool working_ = false;      // under mutex_
  std::atomic<bool> stopping_{false};
  std::atomic<std::int64_t> last_act_ns_{0}; // steady_clock time of the user's last act
  std::int64_t done_bytes_ = -1; // the size the last finished round classed; worker only
  std::chrono::steady_clock::time_point last_ring_{};
  std::thread thread_;
};
