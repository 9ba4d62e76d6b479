// The map's platform parts in the browser. The page starts the program with --no-map
// (shell.html): the map is classed on a thread of its own, and a page built without
// threads has none to give it, nor a way to read the file from one (File.slice answers only
// the page's own thread). So there is no column to reserve or show, nothing to wake the loop
// with and no reader for a second thread. Start with Wakeup::create.
#include "background.h"
#include "image.h"
#include "platform.h"
#include "wakeup.h"

std::unique_ptr<Wakeup> Wakeup::create() {
  return nullptr; // no thread can ring it
}

void run_in_background() {} // never called: no map thread runs

std::unique_ptr<ImageReader> Image::reader() const {
  return nullptr;
}

void reserve_map_column(bool) {} // --no-map: the canvas holds the frame alone

void show_map(const std::uint8_t *) {} // never called without a map
