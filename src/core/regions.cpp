// --regions and --map: see regions.h. The image is looked at a chunk of whole blocks at a time
// (image_chunks.h: mapped where the system allows, else read);
// --map spools one byte a block to a temporary file, since a PNG's height comes before its
// rows and a stream's length is known only at its end.
#include "regions.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>

#include "arguments.h"
#include "image_chunks.h"
#include "output_file.h"
#include "png_writer.h"

namespace {

// 256 blocks: big enough that a read or a look at the mapping costs little beside the
// classing, small enough to stay in the processor's second-level cache between a read and the
// classing, and for the verdicts of a chunk to be kept on the stack.
constexpr std::size_t chunk_bytes = 256 * block_bytes;

struct FileCloser {
  void operator()(std::FILE *file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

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

// Asks for the cache lines a few blocks on while this one is classed: the processor's own
// fetching ahead stops at each 4 KiB page, and the pages of a mapped file lie anywhere in
// memory, so without this each page's first blocks would wait for memory.
constexpr std::size_t fetched_ahead = 4 * block_bytes, cache_line = 64;
void fetch_ahead(const std::uint8_t *block, std::size_t left) {
  if (left < fetched_ahead + block_bytes)
    return;
  for (std::size_t line = 0; line < block_bytes; line += cache_line)
    __builtin_prefetch(block + fetched_ahead + line);
}

// The tile blocks just classed that have had one phase, in a row, and the counts of the last
// block of the read before when it was tile art, which the read's first is judged beside.
struct PhaseStreak {
  int phase = 0;
  std::int64_t blocks = 0;
  bool art_before = false;
  TilePhaseCounts before{};
};
// Judging a block's phase (tile_phase) is most of the cost of classing tile art, and the blocks
// of one picture share one phase: so once trusted_streak tile blocks in a row have had the same
// phase, the next `stride` whole tile blocks are given it when the last of them, judged, has it
// too (its own phase, or beside its neighbours). When it differs, each of them is judged on its
// own, so that a change of phase between two stretches of art is found at the block where it
// happens. A block is judged beside its neighbours that are tile art (tile_phase_beside), as a
// click on the map judges it, except that a read's last block has no next one to go by.
constexpr std::int64_t trusted_streak = 8;
constexpr std::size_t stride = 8;

// The counts of a read's blocks, each worked out the first time a judgement needs it.
class ReadCounts {
public:
  void start(const std::uint8_t *bytes, std::size_t count, std::int64_t first) {
    bytes_ = bytes;
    count_ = count;
    first_ = first;
    counted_.fill(false);
  }
  const TilePhaseCounts &of(std::size_t block) {
    if (!counted_[block]) {
      const std::size_t at = block * block_bytes;
      counts_[block] =
          tile_phase_counts(bytes_ + at, std::min<std::size_t>(block_bytes, count_ - at),
                            first_ + static_cast<std::int64_t>(at));
      counted_[block] = true;
    }
    return counts_[block];
  }

private:
  const std::uint8_t *bytes_ = nullptr;
  std::size_t count_ = 0;
  std::int64_t first_ = 0;
  std::array<TilePhaseCounts, chunk_bytes / block_bytes> counts_;
  std::array<bool, chunk_bytes / block_bytes> counted_{};
};

// The phases of the tile blocks of a chunk of `count` bytes from image position `first`,
// whose classes `verdicts` already hold; `streak` goes on from the chunk before to the next.
void judge_phases(const std::uint8_t *bytes, std::size_t count, std::int64_t first,
                  BlockVerdict *verdicts, PhaseStreak &streak, ReadCounts &counts) {
  const std::size_t blocks = (count + block_bytes - 1) / block_bytes;
  counts.start(bytes, count, first);
  const bool art_before_read = streak.art_before;
  const TilePhaseCounts before_read = streak.before;
  const auto art = [&](std::size_t block) { return verdicts[block].kind == BlockClass::tiles; };
  const auto judge = [&](std::size_t block) {
    const TilePhaseCounts *before = block == 0       ? (art_before_read ? &before_read : nullptr)
                                    : art(block - 1) ? &counts.of(block - 1)
                                                     : nullptr;
    const TilePhaseCounts *after =
        block + 1 < blocks && art(block + 1) ? &counts.of(block + 1) : nullptr;
    return tile_phase_beside(counts.of(block), before, after);
  };
  const auto whole_tiles_from = [&](std::size_t block) {
    if ((block + stride) * block_bytes > count)
      return false;
    for (std::size_t b = block; b < block + stride; ++b)
      if (!art(b))
        return false;
    return true;
  };
  std::size_t one_by_one_until = 0; // the end of a stride whose last block differed
  for (std::size_t block = 0; block < blocks;) {
    if (!art(block)) {
      streak.blocks = 0;
      ++block;
      continue;
    }
    if (block >= one_by_one_until && streak.blocks >= trusted_streak && whole_tiles_from(block)) {
      // The last block's own phase, and only when that differs the judgement beside its
      // neighbours, whose counts cost two blocks more.
      const std::size_t last = block + stride - 1;
      if (counts.of(last).phase == streak.phase || judge(last) == streak.phase) {
        for (std::size_t b = block; b < block + stride; ++b)
          verdicts[b].phase = streak.phase;
        streak.blocks += stride;
        block += stride;
        continue;
      }
      one_by_one_until = block + stride;
    }
    const int phase = judge(block);
    verdicts[block].phase = phase;
    streak.blocks = streak.blocks > 0 && phase == streak.phase ? streak.blocks + 1 : 1;
    streak.phase = phase;
    ++block;
  }
  streak.art_before = blocks > 0 && art(blocks - 1);
  if (streak.art_before)
    streak.before = counts.of(blocks - 1);
}

// "0x" and the digits, lower case; by to_chars, since a printf for each of a few tens of
// thousands of lines showed in the time of classing a whole image.
void append_hex(std::string &line, std::int64_t value) {
  char text[24] = {'0', 'x'};
  line.append(text, std::to_chars(text + 2, text + sizeof text, value, 16).ptr);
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
    if (run_.end <= run_.first)
      return;
    region_line(run_, line_);
    std::fwrite(line_.data(), 1, line_.size(), out_);
  }
  std::FILE *out_;
  std::string line_; // each line in turn, in the room the first made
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

// class_image a chunk at a time: `each_chunk(first, got, verdicts)` takes the verdicts of
// the `got` bytes from image position `first`, a block each, and returns false to end the
// pass. A template, so that report_classes's work on each block is not a call through a
// std::function.
template <typename ChunkSink>
bool class_chunks(const std::string &path, const ChunkSink &each_chunk, std::string &error) {
  const auto chunks = ImageChunks::open(path, chunk_bytes, error);
  if (chunks == nullptr)
    return false;
  std::array<BlockVerdict, chunk_bytes / block_bytes> verdicts;
  std::int64_t position = 0;
  PhaseStreak streak, streak_after;
  const auto counts = std::make_unique<ReadCounts>(); // some 130 KiB: not on the stack
  for (;;) {
    // The chunk's blocks classed before any is handed on: a look may be run again (see
    // ImageChunks::Look), so it starts from the streak before the chunk each time; and the
    // sink may change the file.
    const std::int64_t got = chunks->next(
        [&](std::int64_t first, const std::uint8_t *bytes, std::size_t count) {
          for (std::size_t at = 0, block = 0; at < count; at += block_bytes, ++block) {
            fetch_ahead(bytes + at, count - at);
            const std::size_t size = std::min<std::size_t>(block_bytes, count - at);
            verdicts[block] = {class_of_block(bytes + at, size), 0};
          }
          streak_after = streak;
          judge_phases(bytes, count, first, verdicts.data(), streak_after, *counts);
        },
        error);
    if (got < 0)
      return false;
    streak = streak_after;
    if (got == 0 || !each_chunk(position, got, verdicts.data()))
      return true;
    position += got;
    if (got < static_cast<std::int64_t>(chunk_bytes))
      return true;
  }
}

} // namespace

bool class_image(const std::string &path, const BlockSink &each, std::string &error) {
  return class_chunks(
      path,
      [&](std::int64_t first, std::int64_t got, const BlockVerdict *verdicts) {
        for (std::int64_t at = 0; at < got; at += block_bytes, ++verdicts)
          if (!each(first + at, static_cast<std::size_t>(std::min(block_bytes, got - at)),
                    *verdicts))
            return false;
        return true;
      },
      error);
}

void region_line(const ClassRun &run, std::string &line) {
  line.clear();
  append_hex(line, run.first);
  line += '\t';
  append_hex(line, run.end);
  line += '\t';
  line += class_word(run.verdict.kind);
  line += '\t';
  if (run.verdict.kind == BlockClass::tiles) {
    const std::int64_t offset = run.first + (run.verdict.phase - run.first % 16 + 16) % 16;
    if (offset < run.end && offset <= INT32_MAX)
      append_hex(line, offset);
  }
  line += '\n';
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
  const bool read = class_chunks(
      image,
      [&](std::int64_t first, std::int64_t got, const BlockVerdict *verdicts) {
        for (std::int64_t at = 0; at < got; at += block_bytes, ++verdicts) {
          ++blocks;
          if (cells != nullptr && std::fputc(static_cast<int>(verdicts->kind), cells.get()) == EOF)
            spooled = false;
          if (!spooled ||
              (regions &&
               !printer.add(first + at, first + std::min(got, at + block_bytes), *verdicts)))
            return false;
        }
        return true;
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
