// What classes the image for the map while the loop waits for keys, and wakes the loop when
// there is more to show; the loop waits on it as on any RedrawSource. What it decides (the
// cells, coarse first, then block by block) is map_classing.h; how it runs is one file chosen
// at build time: a thread woken through a Wakeup on the desktops (map_worker.cpp), slices of
// the loop's own wait in the browser (web/map_worker_web.cpp). Start with MapWorker::start.
#pragma once

#include <memory>

#include "image.h"
#include "map.h"
#include "map_classing.h"
#include "redraw_source.h"

class MapWorker : public RedrawSource {
public:
  // Starts classing `reader`'s bytes at once; nullptr when the system cannot run it.
  static std::unique_ptr<MapWorker> start(std::unique_ptr<ImageReader> reader);
  ~MapWorker() override;
  MapWorker(const MapWorker &) = delete;
  MapWorker &operator=(const MapWorker &) = delete;

  // Ready when the cells have more to show (or, in the browser, a slice of work is due).
  std::span<const WaitHandle> handles() const override;
  // True when the column must be drawn again.
  bool wants_redraw(const ViewState &view) override;

  // New bytes may have come (a stream's): class them.
  void image_grew();
  // A live redraw: read the image again, class again only the cells whose bytes changed and
  // mark them changed.
  void image_changed() { ask(MapClassing::recheck); }
  // A key: the change marks go.
  void clear_changes() { classing_.clear_changes(); }
  // A key, a click or a wheel step: the worker stands aside for a few milliseconds, so that
  // the frames that follow have the memory and the cores to themselves.
  void user_acted();

  // A copy of the cells as they are now.
  MapCells cells() const { return classing_.cells(); }
  // A number that changes whenever the cells do.
  std::uint64_t version() const { return classing_.version(); }
  // True while the worker has work queued or under way; for tests and benchmarks.
  bool busy() const;

  struct Runner; // how the classing runs: each mechanism's file defines it
  MapWorker(std::unique_ptr<ImageReader> reader, std::unique_ptr<Runner> runner);

private:
  void ask(unsigned work);

  std::unique_ptr<ImageReader> reader_;
  MapClassing classing_;
  std::unique_ptr<Runner> runner_;
};
