// The image read once from its first byte to its end, a chunk at a time, for the passes that
// class it whole (--regions and --map, regions.cpp). Each system gives its own: on POSIX a
// file is mapped a window at a time in place of a copy (x11/image_chunks_posix.cpp);
// elsewhere, and for a stream, it is read (read_chunks.h). Start with ImageChunks::next.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class ImageChunks {
public:
  // What a chunk is handed to: its `count` bytes, from image position `first`. It may be run
  // twice over the same position, when the file was cut while it ran, the second time with
  // the bytes as they are then: so it only works out what it keeps, holds nothing that would
  // need letting go, and hands nothing on until `next` has returned.
  using Look =
      std::function<void(std::int64_t first, const std::uint8_t *bytes, std::size_t count)>;

  // The image at `path`, to be read `chunk_bytes` at a time (a multiple of 64 KiB); nullptr
  // with the message for the user in `error` when it cannot be opened.
  static std::unique_ptr<ImageChunks> open(const std::string &path, std::size_t chunk_bytes,
                                           std::string &error);
  virtual ~ImageChunks() = default;

  // Runs `look` over the next chunk and returns its length: less than a whole chunk only at
  // the image's end as it is now, 0 past it (and `look` is not run); -1 with the message in
  // `error` when the image cannot be read.
  virtual std::int64_t next(const Look &look, std::string &error) = 0;
};
