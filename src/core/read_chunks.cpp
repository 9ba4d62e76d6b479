// ImageChunks by reading into a buffer: see read_chunks.h. The buffer starts on a page, where
// the system's copy is at its quickest.
#include "read_chunks.h"

#include <cerrno>
#include <cstring>
#include <new>

#include "quoting.h"

namespace {

// The system's copy of a 1 GiB file from the page cache into a buffer 16 bytes past a cache
// line's start (where the allocator puts a large vector) took 0.55 to 0.75 s of system time on
// the development machine, into one on a page's start 0.06 to 0.10 s.
constexpr std::align_val_t page{4096};

struct PageFree {
  void operator()(std::uint8_t *bytes) const { ::operator delete[](bytes, page); }
};

class ReadChunks : public ImageChunks {
public:
  ReadChunks(std::FILE *file, const std::string &path, std::size_t chunk_bytes)
      : file_(file), path_(path), chunk_bytes_(chunk_bytes),
        buffer_(static_cast<std::uint8_t *>(::operator new[](chunk_bytes, page))) {
    std::setvbuf(file_, nullptr, _IONBF, 0); // fread straight into the buffer
  }
  ~ReadChunks() override { std::fclose(file_); }
  ReadChunks(const ReadChunks &) = delete;
  ReadChunks &operator=(const ReadChunks &) = delete;

  std::int64_t next(const Look &look, std::string &error) override {
    const std::size_t got = std::fread(buffer_.get(), 1, chunk_bytes_, file_);
    if (std::ferror(file_)) {
      error = chunk_failure("cannot read", path_);
      return -1;
    }
    if (got > 0)
      look(position_, buffer_.get(), got);
    position_ += static_cast<std::int64_t>(got);
    return static_cast<std::int64_t>(got);
  }

private:
  std::FILE *file_;
  std::string path_;
  std::size_t chunk_bytes_;
  std::unique_ptr<std::uint8_t, PageFree> buffer_;
  std::int64_t position_ = 0;
};

} // namespace

std::unique_ptr<ImageChunks> read_chunks(std::FILE *file, const std::string &path,
                                         std::size_t chunk_bytes) {
  return std::make_unique<ReadChunks>(file, path, chunk_bytes);
}

std::string chunk_failure(const char *what, const std::string &path) {
  // Appended piece by piece: GCC 12 at -O3 warns (-Wrestrict) on "text" + std::string.
  std::string message = what;
  message += " '";
  message += shown_name(path);
  message += "': ";
  message += std::strerror(errno);
  return message;
}
