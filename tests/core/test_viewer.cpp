// The status line, the palette, the window's magnification and whole sessions of the loop
// on a memory bitmap, with keys fed from a list.
#include <climits>
#include <deque>

#include <allegro.h>
#include <gtest/gtest.h>

#include "commands.h"
#include "image.h"
#include "platform.h"
#include "support.h"
#include "tiles.h"
#include "viewer.h"

namespace {

TEST(StatusText, OffsetAndEndOfPage) {
  struct Case {
    std::int32_t offset;
    int rows, cols;
    const char *want;
  };
  const Case cases[] = {
      {0, 21, 35, "0 - 11760"},
      {-11760, 21, 35, "-11760 - 0"},
      {-560, 21, 35, "-560 - 11200"},
      {-5, 1, 1, "-5 - 11"},
      {-100, 1, 1, "-100 - -84"},
      {123456, 2, 3, "123456 - 123552"},
      {INT32_MAX, 1, 1, "2147483647 - -2147483633"},
      {INT32_MIN, 21, 35, "-2147483648 - -2147471888"},
      {INT32_MAX - 11759, 21, 35, "2147471888 - -2147483648"},
  };
  for (const Case &c : cases) {
    ViewState view;
    view.offset = c.offset;
    view.rows = c.rows;
    view.cols = c.cols;
    EXPECT_EQ(status_text(view), c.want);
  }
}

// What textout draws for `text` in the status colours, cell by cell.
int status_pixel(const std::string &text, int x, int y) {
  static BITMAP *const cell = create_bitmap_ex(8, 8, 8);
  const std::size_t index = static_cast<std::size_t>(x / 8);
  if (y < status_y || y >= status_y + 8 || index >= text.size())
    return untouched;
  const char one[2] = {text[index], '\0'};
  textout_ex(cell, font, one, 0, 0, status_text_colour, status_back_colour);
  return getpixel(cell, x % 8, y - status_y);
}

TEST(DrawStatus, ShorterTextLeavesTheOldTailStanding) {
  start_headless_library();
  LogicalScreen screen;
  ViewState view;
  view.offset = 100;
  draw_status(screen.get(), view); // "100 - 11860"
  view.offset = 0;
  draw_status(screen.get(), view); // "0 - 11760", then "60" from before
  EXPECT_EQ(first_difference(screen, 0, 190, 320, 10,
                             [](int x, int y) { return status_pixel("0 - 1176060", x, y); }),
            "");
}

// The status line is the library's text, pixel for pixel, for every character it is made of:
// on the whole screen and, where only part of it may be drawn on, clipped as textout clips.
TEST(DrawStatus, TheLibrarysTextUnclippedAndClipped) {
  struct Case {
    std::int32_t offset;
    int clip_right; // the last column that may be drawn on
  };
  const Case cases[] = {
      {1234567890, 319}, {-987654321, 319}, {-2147483647 - 1, 319}, {1234567890, 44}, {0, 0},
  };
  for (const Case &c : cases) {
    LogicalScreen drawn, text;
    ViewState view;
    view.offset = c.offset;
    set_clip_rect(drawn.get(), 0, 0, c.clip_right, 199);
    set_clip_rect(text.get(), 0, 0, c.clip_right, 199);
    draw_status(drawn.get(), view);
    textout_ex(text.get(), font, status_text(view).c_str(), 0, status_y, status_text_colour,
               status_back_colour);
    EXPECT_EQ(first_difference(drawn, 0, 0, 320, 200, [&](int x, int y) { return text.at(x, y); }),
              "")
        << status_text(view) << " clipped at x " << c.clip_right;
  }
}

TEST(Palette, FourGreysOnRed) {
  PALETTE palette;
  build_palette(palette);
  for (int i = 0; i < PAL_SIZE; ++i) {
    const int grey = i < 4 ? 16 * i : -1;
    EXPECT_EQ(palette[i].r, grey < 0 ? 50 : grey) << "entry " << i;
    EXPECT_EQ(palette[i].g, grey < 0 ? 0 : grey) << "entry " << i;
    EXPECT_EQ(palette[i].b, grey < 0 ? 0 : grey) << "entry " << i;
  }
}

TEST(Magnification, LargestWholeFactorWithinThreeQuarters) {
  struct Case {
    int width, height, want;
  };
  const Case cases[] = {{1920, 1080, 4}, {1024, 768, 2}, {1280, 1024, 3}, {640, 480, 1},
                        {320, 200, 1},   {0, 0, 1},      {-1, -1, 1},     {3840, 2160, 8},
                        {853, 2000, 1},  {854, 2000, 2}};
  for (const Case &c : cases)
    EXPECT_EQ(magnification(c.width, c.height), c.want) << c.width << " x " << c.height;
}

// Answers the loop's waits from a list of events and counts the frames it was shown.
class ScriptedFrontend : public Frontend {
public:
  explicit ScriptedFrontend(std::deque<Event> events) : events_(std::move(events)) {}
  void show(BITMAP *) override { ++frames; }
  void set_title(const std::string &title) override { titles.push_back(title); }
  Event wait(std::span<const WaitHandle>) override {
    const Event next = events_.front();
    events_.pop_front();
    return next;
  }
  int frames = 0;
  std::vector<std::string> titles;

private:
  std::deque<Event> events_;
};

std::FILE *temporary_file(const Bytes &bytes) {
  std::FILE *file = std::tmpfile();
  for (int byte : bytes)
    std::fputc(byte, file);
  std::fflush(file);
  return file;
}

// Runs the loop over `bytes`, answering its waits with `keys`; returns how many frames it showed.
int run_session(LogicalScreen &screen, const Bytes &bytes, const std::deque<int> &keys) {
  Image image(temporary_file(bytes));
  std::deque<Event> events;
  for (int key : keys)
    events.push_back({Event::key, key});
  ScriptedFrontend frontend(events);
  Session session{image, screen.get(), frontend, "image.bin", ViewState{}, {}, ""};
  run_viewer(session);
  return frontend.frames;
}

TEST(RunViewer, EscapeEndsOnTheFrameShown) {
  start_headless_library();
  LogicalScreen screen;
  const Bytes bytes = noise(20000);
  EXPECT_EQ(run_session(screen, bytes, {'n', 27}), 2);
  ViewState view;
  view.offset = 16;
  EXPECT_EQ(
      first_difference(screen, 0, 0, tile_area_width, tile_area_height,
                       [&](int x, int y) { return expected_tile_area_pixel(bytes, view, x, y); }),
      "");
  EXPECT_EQ(first_difference(screen, 0, 190, 320, 10,
                             [](int x, int y) { return status_pixel("16 - 11776", x, y); }),
            "");
}

TEST(RunViewer, ShrinkAndPitchRepaintBeforeTheNextPage) {
  start_headless_library();
  LogicalScreen screen;
  const Bytes bytes = noise(20000);
  // Keys without a character (F1, Left) come from every platform as 0.
  run_session(screen, bytes, {'2', '4', 'l', 0, 0, 'n', 27});
  ViewState view;
  view.offset = 16;
  view.rows = 20;
  view.cols = 34;
  view.pitch = 8;
  EXPECT_EQ(
      first_difference(screen, 0, 0, tile_area_width, tile_area_height,
                       [&](int x, int y) { return expected_tile_area_pixel(bytes, view, x, y); }),
      "");
  // "0 - 11760", "0 - 11200", "0 - 10880" x3, then "16 - 10896".
  EXPECT_EQ(first_difference(screen, 0, 190, 320, 10,
                             [](int x, int y) { return status_pixel("16 - 10896", x, y); }),
            "");
  EXPECT_EQ(first_difference(screen, 316, 0, 4, 200, [](int, int) { return untouched; }), "");
}

// Near the ends of the 32-bit range a page move wraps; the status line and the page agree on
// where the page is, and positions past 2^31 - 1 show no byte.
TEST(Wrapping, StatusAndPageAgree) {
  const Bytes bytes = noise(20000);
  struct Case {
    std::int32_t start;
    const char *keys;
  };
  const Case cases[] = {
      {INT32_MAX - 100, "D"}, {INT32_MIN + 100, "U"},    {INT32_MAX, " "},
      {INT32_MIN, "zz"},      {INT32_MAX - 11759, "24"}, {-300, "dd"},
  };
  for (const Case &c : cases) {
    LogicalScreen screen;
    ImageFile image(bytes);
    ModelScreen model(bytes, c.start, untouched);
    ViewState view;
    view.offset = c.start;
    qk_clear_all(screen.get());
    draw_status(screen.get(), view);
    draw_page(screen.get(), image.get(), view);
    for (const char *key = c.keys; *key != '\0'; ++key) {
      apply_key(view, *key, screen.get());
      draw_status(screen.get(), view);
      draw_page(screen.get(), image.get(), view);
      model.press(*key);
    }
    EXPECT_EQ(first_difference(screen, 0, 0, 320, 200,
                               [&](int x, int y) { return model.frame()[y * 320 + x]; }),
              "")
        << "from " << c.start << " with \"" << c.keys << "\"";
  }
}

} // namespace
