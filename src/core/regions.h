// --regions and --map: the whole image classed block by block in one pass that reads a chunk
// at a time, so that memory stays the same whatever the image's size. Start with
// report_classes; class_image is the pass, region_line and map_layout what is made of it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "classify.h"

// Blocks in a row that share a class, and for tiles also a phase: [first, end).
struct ClassRun {
  std::int64_t first = 0, end = 0;
  BlockVerdict verdict;
};

// Classes the image at `path` from its first byte to wherever its end is when the reading gets
// there (a file that shrinks or grows meanwhile is read to its end as it is then), handing each
// block's place, length and verdict to `each` in order, until `each` returns false. A tile
// block's phase is its own, or inside a picture whose blocks have had one phase, in a row, the
// picture's (see judge_phases). False with the message for the user in `error` when the image
// cannot be opened or read.
using BlockSink = std::function<bool(std::int64_t first, std::size_t count, BlockVerdict)>;
bool class_image(const std::string &path, const BlockSink &each, std::string &error);

// The line --regions prints for `run`, tab-separated: its first byte and one past its last in
// 0x hex, the class word, and for tiles the first in-phase offset --offset can reach (empty
// when there is none, past 0x7fffffff, and for other classes): "0x400\t0x1000\ttiles\t0x403\n",
// in place of what `line` held, so that one string's room serves every line.
void region_line(const ClassRun &run, std::string &line);

// --map's picture: one pixel a block, rows read like a page, map_width pixels wide (fewer
// only when the image has fewer blocks); an empty image gives one pixel of nothing.
constexpr int map_width = 256;
struct MapLayout {
  int width = 1, height = 1;
};
MapLayout map_layout(std::int64_t blocks);

// Classes the image at `image` once for both: with `regions`, its runs to standard output, one
// line each; with a `map` file ("-" for standard output), the map as a palette PNG, written
// whole or not at all. False with the one-line message in `error` on any failure.
bool report_classes(const std::string &image, bool regions, const std::string &map,
                    std::string &error);
