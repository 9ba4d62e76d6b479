// The image on the page: a file the user dropped or picked, which the page's script keeps
// (with its File System Access handle where the browser gives one), read a page at a time
// through File.slice, never whole. Image::open wraps it in a stream whose reads await the
// script. Its one handle ends a wait when the file has changed on disk, and once after each
// frame, so that wants_redraw sees every view and the page's address follows it. The map
// reads the same file through a PageReader, with reads of its own (Image::reader).
#include "image.h"

#include <cstdio>
#include <emscripten.h>

EM_JS(int, page_has_file, (), { return tileview.hasFile(); });
EM_JS(int, page_must_ask, (), { return tileview.mustAsk(); });
EM_ASYNC_JS(void, page_begin_read, (), { await tileview.beginRead(); });
EM_JS(void, page_note_read, (), { tileview.noteRead(); });
EM_ASYNC_JS(int, page_read, (double position, char *out, int count),
            { return await tileview.read(position, out, count); });
EM_JS(double, page_file_size, (), { return tileview.size(); });
EM_ASYNC_JS(int, page_map_read, (double position, void *out, int count),
            { return await tileview.mapRead(position, out, count); });
EM_JS(int, page_view_shown, (int offset, int rows, int cols, int packed),
      { return tileview.viewShown(offset, rows, cols, packed); });

namespace {

// Where the stream over the page's file is.
struct Cursor {
  double position = 0;
};

ssize_t read_file(void *cookie, char *out, std::size_t count) {
  auto *cursor = static_cast<Cursor *>(cookie);
  const int got = page_read(cursor->position, out, static_cast<int>(count));
  if (got > 0)
    cursor->position += got;
  return got;
}

int seek_file(void *cookie, off_t *offset, int whence) {
  auto *cursor = static_cast<Cursor *>(cookie);
  const double base = whence == SEEK_SET   ? 0
                      : whence == SEEK_CUR ? cursor->position
                                           : page_file_size();
  if (base + static_cast<double>(*offset) < 0)
    return -1;
  cursor->position = base + static_cast<double>(*offset);
  *offset = static_cast<off_t>(cursor->position);
  return 0;
}

int close_file(void *cookie) {
  delete static_cast<Cursor *>(cookie);
  return 0;
}

// The map's reads: the page's file as it is now, read ahead when read in order, apart from
// the pages' own reads so that neither evicts the other's bytes.
class PageReader : public ImageReader {
public:
  std::int64_t look() override { return static_cast<std::int64_t>(page_file_size()); }
  std::size_t read(std::int64_t position, std::uint8_t *into, std::size_t count) override {
    const int got = page_map_read(static_cast<double>(position), into, static_cast<int>(count));
    return got > 0 ? static_cast<std::size_t>(got) : 0;
  }
};

const WaitHandle page_handle = 0; // the script's own signal; no descriptor behind it

} // namespace

struct Image::Kept {
  std::FILE *file;
};

std::unique_ptr<Image> Image::open(const std::string &path, std::string &error) {
  if (!page_has_file()) {
    error = "no file given for '" + path + "': drop one on the page or pick one";
    return nullptr;
  }
  std::FILE *file = fopencookie(new Cursor, "rb", {read_file, nullptr, seek_file, close_file});
  if (file == nullptr) {
    error = "no memory for the image";
    return nullptr;
  }
  // Unbuffered: each page is one read of the script, straight into the page's bytes.
  std::setvbuf(file, nullptr, _IONBF, 0);
  return std::make_unique<Image>(file);
}

Image::Image(std::FILE *file) : kept_(new Kept{file}) {}

Image::~Image() {
  std::fclose(kept_->file);
}

void Image::settle(const ViewState &) {}

// The file as it is now on disk, where the page has its handle and it may have changed: a
// wait only then, since each costs the loop's stack an unwinding and a rewinding.
std::FILE *Image::page_file() {
  if (page_must_ask())
    page_begin_read();
  else
    page_note_read();
  return kept_->file;
}

std::unique_ptr<ImageReader> Image::reader() const {
  return std::make_unique<PageReader>();
}

std::span<const WaitHandle> Image::handles() const {
  return {&page_handle, 1};
}

bool Image::wants_redraw(const ViewState &view) {
  return page_view_shown(view.offset, view.rows, view.cols, view.pitch == packed_pitch) != 0;
}
