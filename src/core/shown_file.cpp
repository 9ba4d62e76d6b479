// The file the window shows, its watch and its map, and the switch to a dropped file.
// Start with ShownFile::switch_to.
#include "shown_file.h"

#include <cerrno>
#include <cstring>

#include "arguments.h"
#include "console.h"

std::string base_name(const std::string &path) {
  const std::size_t slash = path.find_last_of(path_separators);
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

void ShownFile::follow(Session &session, const std::string &path) {
  path_ = path;
  session.name = base_name(path);
  session.sources = {&session.image};
  std::string error;
  // A stream redraws as its bytes arrive (it has its handle from the start); a file is
  // watched, and shown without the watch when the system cannot watch it.
  if (watch_wanted_ && session.image.handles().empty() && !(watch_ = FileWatch::start(path, error)))
    put_error("tileview: " + error + "\n");
  if (watch_)
    session.sources.push_back(watch_.get());
  // The map is classed on a thread of its own, which wakes the loop as the map grows.
  if (map_wanted_ && !(map_ = MapWorker::start(session.image.reader())))
    put_error(std::string("tileview: no map: ") + std::strerror(errno) + "\n");
  session.map = map_.get();
  if (map_)
    session.sources.push_back(map_.get());
}

bool ShownFile::switch_to(const std::string &path, Session &session) {
  std::string error;
  std::unique_ptr<Image> image = Image::open(path, error);
  if (image == nullptr) {
    put_error("tileview: " + error + "\n");
    return false;
  }
  stop();
  session.image.swap(*image); // `image` now holds the file shown until now, and closes it
  follow(session, path);
  return true;
}

void ShownFile::stop() {
  map_.reset();
  watch_.reset();
}
