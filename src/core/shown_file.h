// The file the window shows and what follows it: the image's watch and the map's worker.
// main starts them for the first file; a file dropped on the window takes their place
// through switch_to, from the same view. Start with ShownFile::follow.
#pragma once

#include <memory>
#include <string>

#include "image.h"
#include "map_worker.h"
#include "viewer.h"
#include "watch.h"

// The file's name without its folders, as the title shows it.
std::string base_name(const std::string &path);

class ShownFile : public FileSwitch {
public:
  // `watch`: redraw when the file changes on disk; `map`: class it for the map.
  ShownFile(bool watch, bool map) : watch_wanted_(watch), map_wanted_(map) {}

  // Starts the watch and the map's worker for `image`, named `path`, and puts them among the
  // session's sources. A watch or a map the system refuses is said, and the file shown
  // without it.
  void follow(Session &session, const std::string &path);
  bool switch_to(const std::string &path, Session &session) override;
  // Stops the map's worker and the watch, before the image goes.
  void stop();

  const std::string &path() const { return path_; }

private:
  bool watch_wanted_, map_wanted_;
  std::string path_;
  std::unique_ptr<FileWatch> watch_;
  std::unique_ptr<MapWorker> map_;
};
