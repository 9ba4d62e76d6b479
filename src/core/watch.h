// The live redraw: a watch on the image's path that asks for the page again once a change
// to the file it names has settled. One implementation per system (x11/watch_linux.cpp, ...).
#pragma once

#include <memory>
#include <string>

#include "redraw_source.h"

class FileWatch : public RedrawSource {
public:
  // Watches `path` (through its directory, so that a file renamed over it is seen). nullptr
  // with the cause in `error` when the system cannot watch it.
  static std::unique_ptr<FileWatch> start(const std::string &path, std::string &error);
};
