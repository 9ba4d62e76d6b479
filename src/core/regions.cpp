// --regions and --map: see regions.h. The image is read a chunk of whole blocks at a time;
// --map spools one byte a block to a temporary file, since a PNG's height comes before its
// rows and a stream's length is known only at its end.
#include "regions.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>

#include "arguments.h"
#include "output_file.h"
#include "png_writer.h"
#include "quoting.h"

namespace {

// 256 blocks: big enough that a read costs little beside the classing, small enough to stay
// in the processor's second-level cache between the read and the classing.
constexpr std::size_t chunk_bytes = 256 * block_bytes;

// The chunk starts on a page: the system's copy of a 1 GiB file from the page cache into a
// buffer 16 bytes past a cache line's start (where the allocator puts a large vector) took
// 0.55 to 0.75 s of system time on the development machine, into this one 0.06 to 0.10 s.
struct alignas(4096) Chunk {
  std::uint8_t bytes[chunk_bytes];
};

struct FileCloser {
  void operator()(std::FILE *file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// "cannot open 'NAME': WHY", from errno. Appended piece by piece: GCC 12 at -O3 warns
// (-Wrestrict) on "text" + std::string.
std::string failure(const char *what, const std::string &path) {
  std::string message = what;
  message += " '";
  message += shown_name(path);
  message += "': ";
  message += std::strerror(errno);
  return message;
}

// The map's colours, 0xRRGGBB, by BlockClass and then the rest of the last row: the window's
// map shows the same.
constexpr std::array<std::uint32_t, 6> map_palette = {
    0x1c2438, // blank: dark slate
    0x3cd25a, // tiles: green
    0xe6be3c, // text: amber
    0xa050c8, // random: purple
    0x3c6ed2, // data: blue
    0x000000, // no block: past the image's end
};
constexpr std::uint8_t no_block = 5;

std::string hex(std::int64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<long long>(value));
  return text;
}

// Run after run as the blocks come: a run ends where the class, or a tile run's phase, changes.
// The image's last block, when it is short, joins a run of its class whatever its phase: a few
// bytes are too few to judge a phase by (the demo image's last 17 bytes, one tile, came out a
// phase off the 6 KiB before them).
class RunPrinter {
public:
  explicit RunPrinter(std::FILE *out) : out_(out) {}
  // False once standard output has failed: the rest need not be classed.
  bool add(std::int64_t first, std::int64_t end, BlockVerdict verdict) {
    const bool short_last = end - first < block_bytes;
    if (run_.end > run_.first &&
        (same(run_.verdict, verdict) || (short_last && run_.verdict.kind == verdict.kind))) {
      run_.end = end;
      return true;
    }
    flush();
    run_ = {first, end, verdict};
    return std::ferror(out_) == 0;
  }
  // Prints the last run; false when standard output could not take every line.
  bool finish() {
    flush();
    return std::fflush(out_) == 0 && std::ferror(out_) == 0;
  }

private:
  static bool same(BlockVerdict a, BlockVerdict b) {
    return a.kind == b.kind && (a.kind != BlockClass::tiles || a.phase == b.phase);
  }
  void flush() {
    if (run_.end > run_.first)
      std::fputs(region_line(run_).c_str(), out_);
  }
  std::FILE *out_;
  ClassRun run_;
};

// The spooled cells as the map's rows; every cell a BlockClass, the last row's rest no_block.
bool write_map(std::FILE *cells, std::int64_t blocks, const std::string &path, std::string &error) {
  const MapLayout layout = map_layout(blocks);
  std::rewind(cells);
  std::int64_t read = 0;
  const IndexedPicture picture{
      layout.width, layout.height, map_palette, [&](int, std::uint8_t *indices, std::string &why) {
        const auto wanted =
            static_cast<std::size_t>(std::min<std::int64_t>(layout.width, blocks - read));
        if (std::fread(indices, 1, wanted, cells) != wanted) {
          why = "the map's cells could not be read back";
          return false;
        }
        std::fill(indices + wanted, indices + layout.width, no_block);
        read += static_cast<std::int64_t>(wanted);
        return true;
      }};
  OutputFile out;
  if (!out.open(path, error))
    return false;
  std::string why;
  if (!write_indexed_png(out.stream(), picture, why)) {
    error = out.cannot_write(why);
    return false;
  }
  return out.commit(error);
}

} // namespace

bool class_image(const std::string &path, const BlockSink &each, std::string &error) {
  const File file(open_file(path, "rb"));
  if (file == nullptr) {
    error = failure("cannot open", path);
    return false;
  }
  std::setvbuf(file.get(), nullptr, _IONBF, 0); // fread straight into the chunk
  const auto chunk = std::make_unique<Chunk>();
  std::int64_t position = 0;
  for (;;) {
    const std::size_t got = std::fread(chunk->bytes, 1, chunk_bytes, file.get());
    if (std::ferror(file.get())) {
      error = failure("cannot read", path);
      return false;
    }
    for (std::size_t at = 0; at < got; at += block_bytes) {
      const std::size_t count = std::min<std::size_t>(block_bytes, got - at);
      if (!each(position, count, classify_block(chunk->bytes + at, count, position)))
        return true;
      position += static_cast<std::int64_t>(count);
    }
    if (got < chunk_bytes)
      return true;
  }
}

std::string region_line(const ClassRun &run) {
  std::string line = hex(run.first);
  line += '\t';
  line += hex(run.end);
  line += '\t';
  line += class_word(run.verdict.kind);
  line += '\t';
  if (run.verdict.kind == BlockClass::tiles) {
    const std::int64_t offset = run.first + (run.verdict.phase - run.first % 16 + 16) % 16;
    if (offset < run.end && offset <= INT32_MAX)
      line += hex(offset);
  }
  line += '\n';
  return line;
}

MapLayout map_layout(std::int64_t blocks) {
  if (blocks <= 0)
    return {};
  const std::int64_t width = std::min<std::int64_t>(map_width, blocks);
  return {static_cast<int>(width), static_cast<int>((blocks + width - 1) / width)};
}

bool report_classes(const std::string &image, bool regions, const std::string &map,
                    std::string &error) {
#ifdef SIGPIPE
  std::signal(SIGPIPE, SIG_IGN); // a closed pipe is a write error, said in one line
#endif
  const File cells(map.empty() ? nullptr : std::tmpfile());
  if (!map.empty() && cells == nullptr) {
    error = std::string("cannot make a temporary file for the map: ") + std::strerror(errno);
    return false;
  }
  std::FILE *out = binary_stdout();
  RunPrinter printer(out);
  std::int64_t blocks = 0;
  bool spooled = true;
  const bool read = class_image(
      image,
      [&](std::int64_t first, std::size_t count, BlockVerdict verdict) {
        ++blocks;
        if (cells != nullptr && std::fputc(static_cast<int>(verdict.kind), cells.get()) == EOF)
          spooled = false;
        return spooled &&
               (!regions || printer.add(first, first + static_cast<std::int64_t>(count), verdict));
      },
      error);
  if (!read)
    return false;
  if (regions && !printer.finish()) {
    error = std::string("cannot write standard output: ") + std::strerror(errno);
    return false;
  }
  if (!spooled) {
    error = std::string("cannot spool the map to a temporary file: ") + std::strerror(errno);
    return false;
  }
  return cells == nullptr || write_map(cells.get(), blocks, map, error);
}
