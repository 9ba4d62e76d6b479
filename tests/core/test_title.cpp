// The window title under the pointer: which byte holds the tile pixel at logical x, y, as one
// table of views and points, worked out by hand from the tile layout.
#include <gtest/gtest.h>

#include "tiles.h"
#include "viewer.h"

namespace {

ViewState view_of(std::int32_t offset, int rows = max_rows, int cols = max_cols,
                  int pitch = gap_pitch) {
  return {offset, rows, cols, pitch};
}

struct TitleCase {
  ViewState view;
  int x, y;
  std::string want; // the title of "rom.bin"
};

const std::string full = "tileview - rom.bin - 21x35";

const TitleCase title_cases[] = {
    // Gapped tiles: the cell of column j, row i starts at 1 + 9 j, 1 + 9 i.
    {{}, 1, 1, full + " - 0x0"},
    {{}, 4, 1, full + " - 0x0"},        // four pixels to a byte
    {{}, 5, 1, full + " - 0x1"},        // the second byte of the line
    {{}, 8, 8, full + " - 0xf"},        // the tile's last pixel
    {{}, 1, 2, full + " - 0x2"},        // two bytes to a pixel line
    {{}, 10, 1, full + " - 0x10"},      // the second tile
    {{}, 1, 10, full + " - 0x230"},     // the second row: 35 tiles on
    {{}, 314, 188, full + " - 0x2def"}, // the last pixel of the page, byte 11,759
    // No byte: the border, the gap lines, beyond the grid, the status row, off the window.
    {{}, 0, 0, full},
    {{}, 0, 5, full},
    {{}, 5, 0, full},
    {{}, 9, 1, full},
    {{}, 1, 9, full},
    {{}, 315, 188, full},
    {{}, 314, 189, full},
    {{}, 318, 5, full},
    {{}, 0, 191, full},
    {{}, 5, 195, full},
    {{}, 319, 199, full},
    {{}, -1, -1, full},
    // Packed tiles of a smaller grid: no gaps, nothing past the last column or row.
    {view_of(0x1a40, 3, 4, packed_pitch), 1, 1, "tileview - rom.bin - 3x4 - 0x1a40"},
    {view_of(0x1a40, 3, 4, packed_pitch), 8, 1, "tileview - rom.bin - 3x4 - 0x1a41"},
    {view_of(0x1a40, 3, 4, packed_pitch), 9, 1, "tileview - rom.bin - 3x4 - 0x1a50"},
    {view_of(0x1a40, 3, 4, packed_pitch), 1, 9, "tileview - rom.bin - 3x4 - 0x1a80"},
    {view_of(0x1a40, 3, 4, packed_pitch), 32, 24, "tileview - rom.bin - 3x4 - 0x1aff"},
    {view_of(0x1a40, 3, 4, packed_pitch), 33, 1, "tileview - rom.bin - 3x4"},
    {view_of(0x1a40, 3, 4, packed_pitch), 1, 25, "tileview - rom.bin - 3x4"},
    {view_of(0x1a40, 3, 4, packed_pitch), 0, 1, "tileview - rom.bin - 3x4"},
    // Negative offsets read as negative hex, and offsets wrap in 32 bits.
    {view_of(-16), 1, 1, full + " - -0x10"},
    {view_of(-16), 5, 1, full + " - -0xf"},
    {view_of(-16), 10, 1, full + " - 0x0"},
    {view_of(INT32_MIN), 1, 1, full + " - -0x80000000"},
    {view_of(0x7ffffff0), 1, 1, full + " - 0x7ffffff0"},
    {view_of(0x7ffffff0), 10, 1, full + " - -0x80000000"},
    {view_of(0, 1, 1), 1, 1, "tileview - rom.bin - 1x1 - 0x0"},
    {view_of(0, 1, 1), 10, 1, "tileview - rom.bin - 1x1"},
    {view_of(0, 1, 1), 1, 10, "tileview - rom.bin - 1x1"},
};

TEST(WindowTitle, NamesTheGridAndTheByteUnderThePointer) {
  for (const TitleCase &c : title_cases)
    EXPECT_EQ(window_title("rom.bin", c.view, c.x, c.y), c.want)
        << "x " << c.x << ", y " << c.y << ", offset " << c.view.offset << ", " << c.view.rows
        << "x" << c.view.cols << ", pitch " << c.view.pitch;
}

// The name as shown_title shows it: the title is valid UTF-8 on one line, whatever the name.
TEST(WindowTitle, OddNamesEscapedAndReplaced) {
  const std::pair<std::string, std::string> cases[] = {
      {"bad\xff\xfe.bin", "tileview - bad\xef\xbf\xbd\xef\xbf\xbd.bin - 21x35"},
      {"new\nline.bin", "tileview - new\\nline.bin - 21x35"},
      {"\033]0;x\a", "tileview - \\033]0;x\\a - 21x35"},
  };
  for (const auto &[name, want] : cases)
    EXPECT_EQ(window_title(name, {}, -1, -1), want) << want;
}

// byte_at_pixel gives the byte of the title (its last part, after the grid), and nothing
// exactly where the title has none.
TEST(ByteAtPixel, AgreesWithTheTitle) {
  for (const TitleCase &c : title_cases) {
    const std::optional<std::int32_t> byte = byte_at_pixel(c.view, c.x, c.y);
    const std::size_t dash = c.want.find(" - ", std::string("tileview - rom.bin - ").size());
    const bool has_byte = dash != std::string::npos;
    ASSERT_EQ(byte.has_value(), has_byte) << "x " << c.x << ", y " << c.y;
    if (has_byte) {
      EXPECT_EQ(signed_hex(*byte), c.want.substr(dash + 3)) << "x " << c.x << ", y " << c.y;
    }
  }
}

TEST(SignedHex, LowerCaseWithASign) {
  EXPECT_EQ(signed_hex(0), "0x0");
  EXPECT_EQ(signed_hex(0x1a4f), "0x1a4f");
  EXPECT_EQ(signed_hex(-1), "-0x1");
  EXPECT_EQ(signed_hex(INT32_MIN), "-0x80000000");
  EXPECT_EQ(signed_hex(INT32_MAX), "0x7fffffff");
}

} // namespace
