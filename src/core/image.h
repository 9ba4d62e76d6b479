// Opening the image file: the one place that decides what tileview can show and what it
// refuses, before any window opens, and that keeps it while it is shown. Start with Image.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>

#include "redraw_source.h"

// The most a stream (a pipe, a FIFO) may hold: the bytes a 32-bit offset reaches.
constexpr long long max_stream_bytes = 1LL << 31;
// What is said, once, after the path when a stream sends more: the rest is never read.
constexpr const char *stream_cut_note = "showing the first 2 GiB of the stream";

// The image's bytes as a thread other than the loop's reads them (the map's worker), through
// handles of its own, so that it never disturbs the page's reads.
class ImageReader {
public:
  virtual ~ImageReader() = default;
  // Looks at the image afresh (for a file, the file its path names now) and returns how many
  // bytes it has; 0 when there is nothing to read.
  virtual std::int64_t look() = 0;
  // Up to `count` bytes from `position` into `into`; how many came (fewer at the end).
  virtual std::size_t read(std::int64_t position, std::uint8_t *into, std::size_t count) = 0;
  // Lets go of what look opened, so the file is free until the next look or read.
  virtual void let_go() {}
};

// The image while it is shown: where each page is read from. Every page is read afresh from
// the file, and from the file the path names then, so a file that another program rewrites
// or replaces shows its new bytes at the next page. A stream (a pipe, a FIFO) is kept as its
// bytes arrive, up to max_stream_bytes, and shown like a file of the bytes so far; while it
// sends, its descriptor is a handle and a page it sends bytes into asks to be redrawn.
class Image : public RedrawSource {
public:
  // Returns at once, whatever the path names: a FIFO with no writer yet opens too. nullptr
  // with the message for the user in `error` when `path` cannot be shown.
  static std::unique_ptr<Image> open(const std::string &path, std::string &error);
  // Shows `file`, a seekable stream that the Image now owns.
  explicit Image(std::FILE *file);
  ~Image() override;
  Image(const Image &) = delete;
  Image &operator=(const Image &) = delete;

  // Blocks until a stream has sent every byte the page of `view` needs, or has ended;
  // returns at once for a file. For a single frame drawn without a window.
  void settle(const ViewState &view);

  // The stream to read the next page from, valid until page_read or the next call.
  std::FILE *page_file();
  // The page has been read from page_file. Windows cannot replace or rename over a file that a
  // process holds open, so there (image_win32.cpp) the file is closed now; elsewhere nothing.
#ifdef _WIN32
  void page_read();
#else
  void page_read() {}
#endif

  // Each takes what the other showed: a dropped file takes the place of the one shown.
  void swap(Image &other) {
    kept_.swap(other.kept_);
  }

  // A reader of the same bytes for another thread; nullptr when the system has no handle
  // to spare.
  std::unique_ptr<ImageReader> reader() const;

  std::span<const WaitHandle> handles() const override;
  bool wants_redraw(const ViewState &view) override;

private:
  struct Kept; // what each system keeps of the open image: x11/image_posix.cpp, ...
  std::unique_ptr<Kept> kept_;
};
