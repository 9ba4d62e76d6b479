// The classifier against a corpus made from what this machine has: the console fonts' glyphs
// and the demo image's pictures encoded as tiles at random byte phases, the test program's own
// machine code, gzip's output, licence texts and zeros. Start with Corpus, then the test
// ClassesAndPhasesOfTheCorpus, which prints what it measured; EveryWayJudgesAsThePlainCount
// holds the phase's fast ways to its plain count.
#include <elf.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "classify.h"
#include "demo_layout.h"
#include "regions.h"
#include "tile_phase.h"
#include "tiles.h"

namespace {

using Bytes8 = std::vector<std::uint8_t>;

Bytes8 file_bytes(const std::string &path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

// Standard output of a shell command, whole.
Bytes8 command_output(const std::string &command) {
  Bytes8 out;
  std::FILE *pipe = popen(command.c_str(), "r");
  if (pipe == nullptr)
    return out;
  std::array<std::uint8_t, 65536> buffer;
  std::size_t got;
  while ((got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
    out.insert(out.end(), buffer.begin(), buffer.begin() + static_cast<long>(got));
  pclose(pipe);
  return out;
}

// A picture of 2-bit pixels, its sides whole tiles.
struct Picture {
  int width = 0, height = 0;
  std::vector<std::uint8_t> pixels;
  Picture(int w, int h, std::uint8_t paper) : width(w), height(h), pixels(w * h, paper) {}
  std::uint8_t &at(int x, int y) { return pixels[static_cast<std::size_t>(y * width + x)]; }
};

// The inverse of decode_byte, tile after tile, each row of tiles left to right.
void put_tiles(Picture &picture, Bytes8 &out) {
  for (int ty = 0; ty < picture.height / 8; ++ty)
    for (int tx = 0; tx < picture.width / 8; ++tx)
      for (int y = 0; y < 8; ++y)
        for (int half = 0; half < 2; ++half) {
          int byte = 0;
          for (int m = 0; m < 4; ++m)
            byte |= picture.at(tx * 8 + half * 4 + m, ty * 8 + y) << (2 * m);
          out.push_back(static_cast<std::uint8_t>(byte));
        }
}

// A console font read from its PSF file (version 1 or 2, gzip'd as Debian ships them).
struct Font {
  int width = 0, height = 0, row_bytes = 0, glyphs = 0;
  Bytes8 bitmaps;
  bool ink(int glyph, int x, int y) const {
    const std::uint8_t row =
        bitmaps[static_cast<std::size_t>((glyph * height + y) * row_bytes + x / 8)];
    return (row >> (7 - x % 8)) & 1;
  }
};

std::uint32_t word32(const Bytes8 &bytes, std::size_t at) {
  std::uint32_t word;
  std::memcpy(&word, bytes.data() + at, 4);
  return word;
}

Font read_font(const std::string &path) {
  const Bytes8 psf = command_output("gzip -dc '" + path + "'");
  Font font;
  std::size_t start = 0;
  if (psf.size() > 4 && psf[0] == 0x36 && psf[1] == 0x04) {
    font = {8, psf[3], 1, (psf[2] & 1) ? 512 : 256, {}};
    start = 4;
  } else if (psf.size() > 32 && word32(psf, 0) == 0x864ab572) {
    font.height = static_cast<int>(word32(psf, 24));
    font.width = static_cast<int>(word32(psf, 28));
    font.row_bytes = (font.width + 7) / 8;
    font.glyphs = static_cast<int>(word32(psf, 16));
    start = word32(psf, 8);
  }
  const std::size_t size = static_cast<std::size_t>(font.glyphs) * font.height * font.row_bytes;
  if (font.height == 0 || psf.size() < start + size)
    return {};
  font.bitmaps.assign(psf.begin() + static_cast<long>(start),
                      psf.begin() + static_cast<long>(start + size));
  return font;
}

// Machine code: the .text section of this test program.
Bytes8 own_machine_code() {
  const Bytes8 elf = file_bytes("/proc/self/exe");
  Elf64_Ehdr header;
  std::memcpy(&header, elf.data(), sizeof header);
  std::vector<Elf64_Shdr> sections(header.e_shnum);
  std::memcpy(sections.data(), elf.data() + header.e_shoff, header.e_shnum * sizeof(Elf64_Shdr));
  const char *names =
      reinterpret_cast<const char *>(elf.data()) + sections[header.e_shstrndx].sh_offset;
  for (const Elf64_Shdr &section : sections)
    if (std::strcmp(names + section.sh_name, ".text") == 0)
      return Bytes8(elf.begin() + static_cast<long>(section.sh_offset),
                    elf.begin() + static_cast<long>(section.sh_offset + section.sh_size));
  return {};
}

constexpr std::size_t block = block_bytes;

// One stretch of the corpus with what its blocks are; art also has the phase its tiles start
// at. Each segment is whole blocks and starts at a block's first byte.
struct Segment {
  std::string source;
  BlockClass kind;
  Bytes8 bytes;
  int phase = 0;
};

class Corpus {
public:
  explicit Corpus(unsigned seed) : random_(seed) {}

  // `art` from its first tile, cut to `blocks` blocks whose tiles start at a random phase.
  void add_art(const std::string &source, const Bytes8 &art, std::size_t blocks) {
    const int phase = static_cast<int>(random_() % 16);
    const std::size_t skip = (16 - phase) % 16;
    if (art.size() < skip + block)
      return;
    blocks = std::min(blocks, (art.size() - skip) / block);
    add(source, BlockClass::tiles,
        Bytes8(art.begin() + static_cast<long>(skip),
               art.begin() + static_cast<long>(skip + blocks * block)),
        phase);
  }

  // Up to `blocks` whole blocks of `bytes` from a random block-sized step into it.
  void add_cut(const std::string &source, BlockClass kind, const Bytes8 &bytes,
               std::size_t blocks) {
    const std::size_t whole = bytes.size() / block;
    if (whole == 0)
      return;
    blocks = std::min(blocks, whole);
    const std::size_t from = (random_() % (whole - blocks + 1)) * block;
    add(source, kind,
        Bytes8(bytes.begin() + static_cast<long>(from),
               bytes.begin() + static_cast<long>(from + blocks * block)),
        0);
  }

  std::mt19937 &random() { return random_; }
  const std::vector<Segment> &segments() const { return segments_; }

private:
  void add(const std::string &source, BlockClass kind, Bytes8 bytes, int phase) {
    segments_.push_back({source, kind, std::move(bytes), phase});
  }

  std::mt19937 random_;
  std::vector<Segment> segments_;
};

std::vector<std::string> console_fonts() {
  std::vector<std::string> fonts;
  for (const auto &entry : std::filesystem::directory_iterator("/usr/share/consolefonts")) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("Lat15-", 0) == 0 || name.rfind("Uni2-", 0) == 0)
      fonts.push_back(entry.path().string());
  }
  std::sort(fonts.begin(), fonts.end());
  return fonts;
}

// Lines of random glyphs drawn into a picture: ink on paper, the first line at a random
// pixel, lines a random few pixels apart, as a game's screens of text are drawn; `width`
// pixels wide (a multiple of 8), 256 tall.
Bytes8 text_picture(const Font &font, std::mt19937 &random, int width = 256) {
  const std::uint8_t paper = random() % 4, ink = (paper + 1 + random() % 3) % 4;
  Picture picture(width, 256, paper);
  const int left = static_cast<int>(random() % 8), gap = static_cast<int>(random() % 4);
  for (int top = static_cast<int>(random() % 8); top + font.height <= 256; top += font.height + gap)
    for (int x = left; x + font.width <= width; x += font.width) {
      const int glyph = 33 + static_cast<int>(random() % 94);
      for (int y = 0; y < font.height; ++y)
        for (int dx = 0; dx < font.width; ++dx)
          if (font.ink(glyph, dx, y))
            picture.at(x + dx, top + y) = ink;
    }
  Bytes8 tiles;
  put_tiles(picture, tiles);
  return tiles;
}

// The font's own glyphs, each a column of whole tiles (8 pixels wide fonts only).
Bytes8 glyph_tiles(const Font &font, std::mt19937 &random) {
  const std::uint8_t paper = random() % 4, ink = (paper + 1 + random() % 3) % 4;
  const int tall = (font.height + 7) / 8 * 8;
  Bytes8 tiles;
  for (int glyph = 0; glyph < font.glyphs; ++glyph) {
    Picture picture(8, tall, paper);
    for (int y = 0; y < font.height; ++y)
      for (int x = 0; x < 8; ++x)
        if (font.ink(glyph, x, y))
          picture.at(x, y) = ink;
    put_tiles(picture, tiles);
  }
  return tiles;
}

Corpus build_corpus(unsigned seed) {
  Corpus corpus(seed);
  for (const std::string &path : console_fonts()) {
    const Font font = read_font(path);
    if (font.height == 0)
      continue;
    corpus.add_art("font pictures", text_picture(font, corpus.random()), 16);
    if (font.width == 8)
      corpus.add_art("font glyphs", glyph_tiles(font, corpus.random()), 8);
  }
  const Bytes8 demo = file_bytes(DEMO_PATH);
  for (int copy = 0; copy < 8; ++copy) {
    corpus.add_art("demo pictures", Bytes8(demo.begin(), demo.begin() + demo_stray_byte), 4);
    corpus.add_art("demo pictures", Bytes8(demo.begin() + demo_stray_byte + 1, demo.end()), 4);
  }
  const Bytes8 code = own_machine_code();
  const Bytes8 packed = command_output("gzip -9nc /proc/self/exe");
  Bytes8 text;
  for (const auto &entry : std::filesystem::directory_iterator("/usr/share/common-licenses")) {
    if (!entry.is_regular_file())
      continue;
    const Bytes8 licence = file_bytes(entry.path().string());
    text.insert(text.end(), licence.begin(), licence.end());
  }
  for (int cut = 0; cut < 20; ++cut) {
    corpus.add_cut("machine code", BlockClass::data, code, 20);
    corpus.add_cut("gzip output", BlockClass::random, packed, 20);
    corpus.add_cut("plain text", BlockClass::text, text, 10);
    corpus.add_cut("zeros", BlockClass::blank, Bytes8(block * 4, 0), 4);
  }
  // Text in pictures of other widths, every third font's: 12, 20 and 25 tiles wide, so that
  // a block holds rows of tiles that start at other tiles of it.
  const std::vector<std::string> fonts = console_fonts();
  constexpr int other_widths[] = {96, 160, 200};
  for (std::size_t i = 0; i < fonts.size(); i += 3) {
    const Font font = read_font(fonts[i]);
    if (font.height == 0)
      continue;
    const int width = other_widths[i / 3 % 3];
    corpus.add_art("font pictures of other widths", text_picture(font, corpus.random(), width),
                   width / 8 * 32 * 16 / block);
  }
  return corpus;
}

struct Tally {
  int blocks = 0, classed_right = 0, art = 0, phase_right = 0, same_tiles = 0, right_beside = 0,
      right_in_pass = 0;
  std::map<std::string, int> classed_as;
};

// Whether tiles starting at phase `found` show the very tiles that those at `phase` do, moved
// up or down inside each: every byte between the two phases' tile starts, in one tile or in
// the next, is one and the same byte of four equal pixels (the paper).
bool same_tiles(const std::uint8_t *bytes, std::size_t count, int phase, int found) {
  const int apart = (found - phase + 16) % 16;
  if (apart % 2 != 0)
    return apart == 0;
  const auto all_paper = [&](int from, int span) {
    int paper = -1;
    for (std::size_t i = 0; i < count; ++i) {
      if ((static_cast<int>(i % 16) - from + 16) % 16 >= span)
        continue;
      if (paper < 0)
        paper = bytes[i];
      if (bytes[i] != paper)
        return false;
    }
    return paper == 0x00 || paper == 0x55 || paper == 0xaa || paper == 0xff;
  };
  return all_paper(phase, apart) || all_paper(found, 16 - apart);
}

// A block of the corpus laid out as one image, segment after segment, as the classing sees it.
struct Judged {
  const Segment *segment;
  const std::uint8_t *bytes;
  BlockVerdict verdict;
  TilePhaseCounts counts;
};

// The verdicts of the whole-image pass that --regions and --map make, over `image` as a file.
std::vector<BlockVerdict> pass_over(const Bytes8 &image) {
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("tileview-corpus-" + std::to_string(getpid()) + ".bin"))
                               .string();
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char *>(image.data()),
             static_cast<std::streamsize>(image.size()));
  std::vector<BlockVerdict> verdicts;
  std::string error;
  const bool read = class_image(
      path,
      [&](std::int64_t, std::size_t, BlockVerdict verdict) {
        verdicts.push_back(verdict);
        return true;
      },
      error);
  std::filesystem::remove(path);
  EXPECT_TRUE(read) << error;
  return verdicts;
}

std::vector<Judged> judge_corpus(const Corpus &corpus) {
  std::vector<Judged> judged;
  std::int64_t position = 0;
  for (const Segment &segment : corpus.segments())
    for (std::size_t at = 0; at < segment.bytes.size(); at += block, position += block) {
      const std::uint8_t *bytes = segment.bytes.data() + at;
      judged.push_back({&segment, bytes, classify_block(bytes, block, position),
                        tile_phase_counts(bytes, block, position)});
    }
  return judged;
}

TEST(Classifier, ClassesAndPhasesOfTheCorpus) {
  const Corpus corpus = build_corpus(14);
  const std::vector<Judged> judged = judge_corpus(corpus);
  std::map<std::string, Tally> by_source;
  Tally all;
  // The corpus as one image, so that a block is judged as a click on the map judges it: with
  // the block before it and the one after, whatever they are.
  Bytes8 image;
  for (const Segment &segment : corpus.segments())
    image.insert(image.end(), segment.bytes.begin(), segment.bytes.end());
  const auto beside_at = [&](std::int64_t position) {
    const std::int64_t from = std::max<std::int64_t>(0, position - 1024);
    const std::size_t count =
        std::min<std::size_t>(3 * block, image.size() - static_cast<std::size_t>(from));
    return classify_beside(image.data() + from, count, from, position);
  };
  const std::vector<BlockVerdict> in_pass = pass_over(image);
  ASSERT_EQ(in_pass.size(), judged.size());
  for (std::size_t at = 0; at < judged.size(); ++at) {
    const Judged &j = judged[at];
    const Segment &segment = *j.segment;
    const bool blank =
        std::all_of(j.bytes, j.bytes + block, [&](auto b) { return b == j.bytes[0]; });
    const BlockClass truth = blank ? BlockClass::blank : segment.kind;
    const std::int64_t position = static_cast<std::int64_t>(at * block);
    for (Tally *t : {&by_source[segment.source], &all}) {
      t->blocks += 1;
      t->classed_right += j.verdict.kind == truth;
      t->classed_as[class_word(j.verdict.kind)] += 1;
      if (truth == BlockClass::tiles) {
        const int found = tile_phase(j.bytes, block, position);
        t->art += 1;
        t->phase_right += found == segment.phase;
        t->same_tiles += found != segment.phase && same_tiles(j.bytes, block, segment.phase, found);
        const BlockVerdict beside = beside_at(position);
        t->right_in_pass += at < in_pass.size() && in_pass[at].kind == BlockClass::tiles &&
                            in_pass[at].phase == segment.phase;
        t->right_beside += beside.kind == BlockClass::tiles && beside.phase == segment.phase;
      }
    }
  }
  for (const auto &[source, tally] : by_source) {
    std::cout << source << ": " << tally.classed_right << " of " << tally.blocks
              << " blocks right, phase right on " << tally.phase_right << " of " << tally.art
              << " (wrong but the same tiles on " << tally.same_tiles
              << "), with its neighbours on " << tally.right_beside
              << ", in the pass over the image on " << tally.right_in_pass << "; classed as";
    for (const auto &[word, count] : tally.classed_as)
      std::cout << ' ' << word << ' ' << count;
    std::cout << '\n';
  }
  ASSERT_GT(all.blocks, 1000);
  EXPECT_GE(all.classed_right, 0.95 * all.blocks)
      << all.classed_right << " of " << all.blocks << " blocks classed right";
  std::cout << "all art: phase right on " << all.phase_right << " of " << all.art
            << ", with its neighbours on " << all.right_beside << ", in the pass over the image on "
            << all.right_in_pass << '\n';
  // Measured, each stretch alone: 797 of the 874 pictures' stretches (91 %), 40 of the demo's
  // 40, 16 of the 207 glyphs' stretches, 160 of the 170 of text 12, 20 and 25 tiles wide; of
  // all art 1013 of 1291 (78 %). The parity is right on 869 of the 874; what stays wrong is the
  // row: a row of tiles of text whose lines end at a tile's row has two seams that look apart,
  // the tile's own and the one between two lines, and pixel counts see no difference between
  // them. Judged beside the stretches on either side that the classing calls tile art (the
  // corpus laid out as one image, so that a picture's first and last stretch have another
  // picture's beside them), and by the pass over the image alike: 868 of the 874 (99.3 %), 167
  // of the 170, all 40 of the demo's, 908 of 914 of pictures and demo (99.3 %). The six still
  // wrong are one picture's stretches 3 to 8, whose lines of text meet between rows 4 and 5 of
  // each tile, so that tiles 10 bytes on leave as little apart as the true ones (its stretches
  // 0 to 2 and 9 on are right). The glyphs, a
  // column of tiles each 13 to 18 rows tall stacked glyph under glyph, are one strip 8 pixels
  // wide: every seam between tiles pairs rows that are neighbours in the strip, so any phase
  // whole rows off cuts the strip as smoothly, and only a phase half a row off looks worse; no
  // pixel count tells their row, and what is found is chance (16 of 207 alone, 10 with the
  // neighbours, which are glyphs as well). The same tiles moved up or down (same_tiles) would
  // count as right for them, but no glyph stretch of the corpus has such a phase, since one
  // seam falls inside each glyph. So the floors guard what is reached, each source apart.
  for (const auto &[source, alone, beside] : {std::tuple{"font pictures", 0.91, 0.993},
                                              {"font pictures of other widths", 0.94, 0.982},
                                              {"demo pictures", 1.0, 1.0},
                                              {"font glyphs", 0.07, 0.04}}) {
    const Tally &art = by_source[source];
    EXPECT_GE(art.phase_right, alone * art.art)
        << source << ": phase right on " << art.phase_right << " of " << art.art;
    EXPECT_GE(art.right_beside, beside * art.art)
        << source << ": phase right with its neighbours on " << art.right_beside << " of "
        << art.art;
  }
  const Tally &pictures = by_source["font pictures"], &demo = by_source["demo pictures"];
  EXPECT_GE(pictures.phase_right + demo.phase_right, 0.915 * (pictures.art + demo.art))
      << "pictures and demo: phase right on " << pictures.phase_right + demo.phase_right << " of "
      << pictures.art + demo.art;
  EXPECT_GE(pictures.right_beside + demo.right_beside, 0.9934 * (pictures.art + demo.art))
      << "pictures and demo: phase right with the neighbours on "
      << pictures.right_beside + demo.right_beside << " of " << pictures.art + demo.art;
  // What --regions and --map give: the pass over the whole image judges each tile block as a
  // click does, beside its neighbours, and lends a picture's phase to its blocks.
  EXPECT_GE(pictures.right_in_pass + demo.right_in_pass, 0.9934 * (pictures.art + demo.art))
      << "pictures and demo, in the pass over the image: phase right on "
      << pictures.right_in_pass + demo.right_in_pass << " of " << pictures.art + demo.art;
  EXPECT_GE(all.phase_right, 0.78 * all.art)
      << "phase right on " << all.phase_right << " of " << all.art << " stretches of art";
}

// Where a block starts in the image only names the 16 ways its tiles can lie differently, so
// its class is the same at any start: every block of the corpus, whole and cut short as the
// image's last block is, at each of the 16 residues of its first byte.
TEST(Classifier, AClassIsTheSameWhereverTheBlockStarts) {
  const Corpus corpus = build_corpus(14);
  for (const Segment &segment : corpus.segments())
    for (std::size_t at = 0; at + block <= segment.bytes.size(); at += block)
      for (const std::size_t count : {block, std::size_t{700}, std::size_t{300}, std::size_t{40}}) {
        const std::uint8_t *bytes = segment.bytes.data() + at;
        const BlockClass at_zero = classify_block(bytes, count, 0).kind;
        for (int first = 1; first < 16; ++first)
          ASSERT_EQ(class_word(classify_block(bytes, count, 1024 * 7 + first).kind),
                    std::string(class_word(at_zero)))
              << segment.source << " at " << at << ", " << count << " bytes, first byte at "
              << 1024 * 7 + first;
      }
}

// Each way tile_phase has of judging a whole block on this processor (16 bytes at a time, and
// 32 with AVX2 where it has them) gives the phase the plain count gives, at every position of
// the block in the image: on the corpus's art and on bytes made to find the corners of the
// counting (one value, every value, two values, few bits); and the counts the fastest way
// gives are the plain count's, float for float.
TEST(TilePhase, EveryWayJudgesAsThePlainCount) {
  const Corpus corpus = build_corpus(14);
  std::vector<std::pair<std::string, Bytes8>> blocks;
  for (const Segment &segment : corpus.segments())
    if (segment.kind == BlockClass::tiles)
      for (std::size_t at = 0; at + block <= segment.bytes.size(); at += block) {
        std::string label = segment.source;
        label.append(" at ").append(std::to_string(at));
        blocks.push_back({label, Bytes8(segment.bytes.begin() + static_cast<long>(at),
                                        segment.bytes.begin() + static_cast<long>(at + block))});
      }
  std::mt19937 random(7);
  const std::pair<const char *, std::function<std::uint8_t()>> made[] = {
      {"one value", [] { return std::uint8_t{0x55}; }},
      {"random bytes", [&] { return static_cast<std::uint8_t>(random()); }},
      {"two values", [&] { return static_cast<std::uint8_t>(random() % 2 ? 0xff : 0x00); }},
      {"paper and a little ink",
       [&] { return static_cast<std::uint8_t>(random() % 8 ? 0xaa : random()); }},
      {"low nibbles", [&] { return static_cast<std::uint8_t>(random() & 0x0f); }},
  };
  for (const auto &[name, next] : made)
    for (int copy = 0; copy < 50; ++copy) {
      Bytes8 bytes(block);
      std::generate(bytes.begin(), bytes.end(), next);
      std::string label = name;
      label.append(" ").append(std::to_string(copy));
      blocks.push_back({label, bytes});
    }
  ASSERT_FALSE(tile_phase_ways().empty());
  for (const TilePhaseWay &way : tile_phase_ways())
    for (const auto &[name, bytes] : blocks)
      for (int first = 0; first < 16; ++first) {
        const std::int64_t position = 1024 * 5 + first;
        ASSERT_EQ(way.phase(bytes.data(), position),
                  tile_phase_plainly(bytes.data(), block, position))
            << way.name << ", " << name << ", first byte at " << position;
      }
  // The counts tile_phase_counts takes the fastest way for: the plain count's, float for
  // float, judged as the plain count judges, sure of the row where it is.
  for (const auto &[name, bytes] : blocks)
    for (int first = 0; first < 16; ++first) {
      const std::int64_t position = 1024 * 5 + first;
      const TilePhaseCounts fast = tile_phase_counts(bytes.data(), block, position),
                            plain = tile_phase_counts_plainly(bytes.data(), block, position);
      const std::string where = name + ", first byte at " + std::to_string(position);
      for (int kind = 0; kind < 4; ++kind)
        for (int residue = 0; residue < 16; ++residue) {
          ASSERT_EQ(fast.expected[kind][residue], plain.expected[kind][residue])
              << where << ", pairs expected to differ, kind " << kind << ", residue " << residue;
          ASSERT_EQ(fast.differ[kind][residue], plain.differ[kind][residue])
              << where << ", pairs that differ, kind " << kind << ", residue " << residue;
        }
      ASSERT_EQ(fast.start, plain.start) << where;
      ASSERT_EQ(fast.phase, plain.phase) << where;
      ASSERT_EQ(fast.sure, plain.sure) << where;
      ASSERT_EQ(fast.phase, tile_phase_plainly(bytes.data(), block, position)) << where;
    }
}

// A block judged with its neighbours: alone without them, alone beside a neighbour whose half
// differs, and wherever the three start in the image the same tiles (the phase moved with the
// start). On a picture's three stretches whose middle alone finds the wrong row.
TEST(TilePhase, NeighboursJudgeTheRowWithTheBlock) {
  const Corpus corpus = build_corpus(14);
  const std::vector<Judged> judged = judge_corpus(corpus);
  std::size_t middle = 0;
  for (std::size_t at = 1; at + 1 < judged.size() && middle == 0; ++at) {
    const Segment *picture = judged[at].segment;
    middle = picture->source == "font pictures" && judged[at - 1].segment == picture &&
                     judged[at + 1].segment == picture &&
                     judged[at].counts.phase != picture->phase &&
                     judged[at].counts.phase % 2 == picture->phase % 2 &&
                     tile_phase_beside(judged[at].counts, &judged[at - 1].counts,
                                       &judged[at + 1].counts) == picture->phase
                 ? at
                 : 0;
  }
  ASSERT_NE(middle, 0u) << "no stretch of a picture whose row its neighbours put right";
  const Segment &picture = *judged[middle].segment;
  const TilePhaseCounts &own = judged[middle].counts;
  EXPECT_EQ(tile_phase_beside(own, nullptr, nullptr), own.phase);
  // A neighbour of the other half: the picture's next stretch but its first byte.
  const TilePhaseCounts odd = tile_phase_counts(judged[middle + 1].bytes + 1, block - 1, 0);
  ASSERT_NE(odd.phase % 2, picture.phase % 2);
  EXPECT_EQ(tile_phase_beside(own, nullptr, &odd), own.phase);
  EXPECT_EQ(tile_phase_beside(own, &odd, nullptr), own.phase);
  // Neighbours from another start residue: the same two neighbours judged from a position 8
  // bytes on, which would put the right row right.
  const TilePhaseCounts before_on = tile_phase_counts(judged[middle - 1].bytes, block, 8),
                        after_on = tile_phase_counts(judged[middle + 1].bytes, block, 8);
  EXPECT_EQ(tile_phase_beside(own, &before_on, &after_on), own.phase);
  // The three stretches as bytes of an image from a start at each residue.
  const std::uint8_t *three = judged[middle - 1].bytes;
  for (int start = 0; start < 16; ++start) {
    const std::int64_t first = 1024 * 9 + start;
    const TilePhaseCounts before = tile_phase_counts(three, block, first),
                          here = tile_phase_counts(three + block, block, first + 1024),
                          after = tile_phase_counts(three + 2 * block, block, first + 2048);
    EXPECT_EQ(tile_phase_beside(here, &before, &after), (picture.phase + start) % 16)
        << "three stretches from image position " << first;
  }
}

// Where the neighbours' counts are not all taken: a picture's first or last stretch whose own
// row stands out keeps it beside another picture's stretch of the same half that would pull it
// off (as it does once the block is taken as unsure); one that is not sure but whose row its
// neighbour of the picture shares leaves the other picture's out; a stretch whose neighbours
// have the other half keeps its own where the counts together side with it and takes theirs
// where they side with them, with two neighbours or with one. Each on the first stretch of the
// corpus that shows it: a right one beside two of the other half, one of the wrong half beside
// two of the right, and a first one of the wrong half after other bytes.
TEST(TilePhase, WhereTheNeighboursAreNotTaken) {
  const Corpus corpus = build_corpus(14);
  const std::vector<Judged> judged = judge_corpus(corpus);
  const auto picture_art = [&](std::size_t at) {
    return judged[at].verdict.kind == BlockClass::tiles &&
           judged[at].segment->source.rfind("font pictures", 0) == 0;
  };
  const auto art_counts = [&](std::size_t at) {
    return judged[at].verdict.kind == BlockClass::tiles ? &judged[at].counts : nullptr;
  };
  struct Found {
    std::size_t at = 0;
    bool found = false;
  };
  Found edge, odd_one_out, kept_half, taken_half, lone_half;
  for (std::size_t at = 1; at + 1 < judged.size(); ++at) {
    if (!picture_art(at))
      continue;
    const Segment &picture = *judged[at].segment;
    const TilePhaseCounts &own = judged[at].counts;
    const TilePhaseCounts *before = art_counts(at - 1), *after = art_counts(at + 1);
    TilePhaseCounts unsure = own;
    unsure.sure = false;
    const bool other_picture_after = after != nullptr && judged[at + 1].segment != &picture &&
                                     after->phase % 2 == own.phase % 2 && after->phase != own.phase;
    if (!edge.found && own.phase == picture.phase && own.sure && other_picture_after &&
        tile_phase_beside(unsure, before, after) != picture.phase)
      edge = {at, true};
    // One neighbour of the picture with the block's row, the other another picture's.
    const auto of_picture = [&](std::size_t side) { return judged[side].segment == &picture; };
    const bool shared_and_other = before != nullptr && after != nullptr &&
                                  before->phase % 2 == after->phase % 2 &&
                                  ((of_picture(at - 1) && before->phase == own.phase &&
                                    !of_picture(at + 1) && after->phase != own.phase) ||
                                   (of_picture(at + 1) && after->phase == own.phase &&
                                    !of_picture(at - 1) && before->phase != own.phase));
    if (!odd_one_out.found && own.phase == picture.phase && !own.sure && shared_and_other) {
      // The same counts with the picture's neighbour's own row another of the half: both join.
      const bool mine_before = of_picture(at - 1);
      TilePhaseCounts mine = mine_before ? *before : *after;
      const int other_row = (mine_before ? after : before)->phase;
      for (mine.phase = own.phase % 2; mine.phase == own.phase || mine.phase == other_row;)
        mine.phase += 2;
      const int both_joined = mine_before ? tile_phase_beside(own, &mine, after)
                                          : tile_phase_beside(own, before, &mine);
      odd_one_out = {at, both_joined != picture.phase};
    }
    const bool lone_of_picture_after =
        before == nullptr && after != nullptr && judged[at + 1].segment == &picture;
    if (!lone_half.found && lone_of_picture_after && own.phase % 2 != picture.phase % 2 &&
        after->phase % 2 == picture.phase % 2)
      lone_half = {at, true};
    const bool both_other_half = before != nullptr && after != nullptr &&
                                 before->phase % 2 == after->phase % 2 &&
                                 before->phase % 2 != own.phase % 2;
    if (!both_other_half || judged[at - 1].segment != &picture ||
        judged[at + 1].segment != &picture)
      continue;
    if (!kept_half.found && own.phase == picture.phase)
      kept_half = {at, true};
    if (!taken_half.found && own.phase % 2 != picture.phase % 2 &&
        before->phase % 2 == picture.phase % 2)
      taken_half = {at, true};
  }
  ASSERT_TRUE(edge.found) << "no sure last stretch beside another picture's";
  ASSERT_TRUE(odd_one_out.found) << "no unsure first or last stretch whose row a neighbour shares";
  ASSERT_TRUE(lone_half.found) << "no first stretch of the wrong half after other bytes";
  ASSERT_TRUE(kept_half.found) << "no right stretch between two of the other half";
  ASSERT_TRUE(taken_half.found) << "no stretch of the wrong half between two of the right";
  for (const auto &[name, found] :
       {std::pair{"a sure last stretch", edge},
        {"a first or last stretch beside another picture's", odd_one_out},
        {"a right half between two of the other", kept_half},
        {"the neighbours' half", taken_half},
        {"the one neighbour's half", lone_half}}) {
    const std::size_t at = found.at;
    EXPECT_EQ(tile_phase_beside(judged[at].counts, art_counts(at - 1), art_counts(at + 1)),
              judged[at].segment->phase)
        << name << ", block " << at << " of the corpus, its own phase " << judged[at].counts.phase;
  }
}

} // namespace
