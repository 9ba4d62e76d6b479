// ImageChunks for the whole-image passes (--regions, --map) on Windows and in the browser: the
// image read a chunk at a time into a buffer (read_chunks.cpp); POSIX maps it instead
// (x11/image_chunks_posix.cpp). Start with ImageChunks::open.
#include "image_chunks.h"

#include "arguments.h"
#include "read_chunks.h"

std::unique_ptr<ImageChunks> ImageChunks::open(const std::string &path, std::size_t chunk_bytes,
                                               std::string &error) {
  std::FILE *file = open_file(path, "rb");
  if (file == nullptr) {
    error = chunk_failure("cannot open", path);
    return nullptr;
  }
  return read_chunks(file, path, chunk_bytes);
}
