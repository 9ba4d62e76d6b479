// The live redraw on the page is the image's own (image_web.cpp): its handle ends a wait when
// the file changes, so start-up, which watches only an image without handles, never asks here.
#include "watch.h"

std::unique_ptr<FileWatch> FileWatch::start(const std::string &, std::string &error) {
  error = "the page watches the file through the image";
  return nullptr;
}
