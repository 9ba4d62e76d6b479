// tileview.html in a real headless Chromium: a file dropped on the page, real keys typed, the
// canvas read back and held against the model pixel for pixel; the file changed on disk, the
// page's address, the pointer's title and Save PNG against the desktop's --png; the map's
// column against the map's model, clicks and drags on it, the wheel, the marks of a change.
// Start with the Page fixture.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "devtools.h"
#include "map_column.h"
#include "map_model.h"
#include "screen.h"
#include "support.h"
#include "viewer.h"

namespace {

// The canvas as "WIDTHxHEIGHT:" and its RGB bytes in base64, row by row.
const char *read_canvas = R"((() => {
  const canvas = document.getElementById('screen');
  if (!canvas.width || canvas.style.display !== 'block') return '';
  const rgba = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
  let rgb = '';
  for (let i = 0; i < rgba.length; i += 4) rgb += String.fromCharCode(rgba[i], rgba[i + 1], rgba[i + 2]);
  return canvas.width + 'x' + canvas.height + ':' + btoa(rgb);
})())";

// The canvas's pixel x, y of read_canvas's RGB bytes, `width` pixels a row, as 0xRRGGBB.
std::uint32_t rgb_at(const std::string &rgb, int width, int x, int y) {
  const std::size_t at = 3 * (static_cast<std::size_t>(y) * width + x);
  return static_cast<unsigned char>(rgb[at]) << 16 | static_cast<unsigned char>(rgb[at + 1]) << 8 |
         static_cast<unsigned char>(rgb[at + 2]);
}

// The RGB bytes of `canvas` (read_canvas's answer) when it is (320 + column) x 200 magnified by
// `factor`; empty, with what it is in `difference`, when not.
std::string canvas_rgb(const std::string &canvas, int factor, int column, std::string &difference) {
  const std::string size = std::to_string((screen_width + column) * factor) + "x" +
                           std::to_string(screen_height * factor);
  if (!canvas.starts_with(size + ":")) {
    difference = "canvas " + canvas.substr(0, canvas.find(':')) + ", wanted " + size;
    return "";
  }
  return base64_decode(canvas.substr(size.size() + 1));
}

// Empty when the left of `canvas` (read_canvas's answer) is `frame` magnified by `factor`, the
// map's column beside it when `column`; otherwise where it differs first.
// With `status_chars`, the status line only as far as its text goes: a shorter text leaves
// the end of a longer one there, which a view come to by a click does not model.
std::string canvas_difference(const std::string &canvas, const Frame &frame, int factor, int column,
                              int status_chars = -1) {
  std::string difference;
  const std::string rgb = canvas_rgb(canvas, factor, column, difference);
  if (rgb.empty())
    return difference;
  const int width = (screen_width + column) * factor;
  for (int y = 0; y < screen_height * factor; ++y)
    for (int x = 0; x < screen_width * factor; ++x) {
      if (status_chars >= 0 && y / factor >= 190 &&
          (y / factor < 191 || x / factor >= 8 * status_chars))
        continue;
      const std::uint32_t wanted = shown_colours()[frame[(y / factor) * screen_width + x / factor]];
      const std::uint32_t found = rgb_at(rgb, width, x, y);
      if (found != wanted) {
        char where[96];
        std::snprintf(where, sizeof where, "x %d, y %d: wanted %06X, found %06X", x, y, wanted,
                      found);
        return where;
      }
    }
  return "";
}

// Empty when the column of `canvas` shows `wanted` (MapColour values, map_model.h's);
// otherwise where it differs first.
std::string column_difference(const std::string &canvas, const std::vector<int> &wanted,
                              int factor) {
  std::string difference;
  const std::string rgb = canvas_rgb(canvas, factor, map_column_width, difference);
  if (rgb.empty())
    return difference;
  const int width = (screen_width + map_column_width) * factor, across = map_column_width * factor;
  for (int y = 0; y < screen_height * factor; ++y)
    for (int x = 0; x < across; ++x) {
      const std::uint32_t found = rgb_at(rgb, width, screen_width * factor + x, y);
      const std::uint32_t colour = map_colours[wanted[y * across + x]];
      if (found != colour) {
        char where[96];
        std::snprintf(where, sizeof where, "column x %d, y %d: wanted %06X, found %06X", x, y,
                      colour, found);
        return where;
      }
    }
  return "";
}

std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The file at `path` rewritten in place by another program, 300 bytes, longer than before;
// its new bytes.
Bytes rewrite(const std::string &path) {
  Bytes after(300);
  for (std::size_t i = 0; i < after.size(); ++i)
    after[i] = static_cast<int>((i * 37 + 5) & 0xFF);
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(std::string(after.begin(), after.end()).data(), static_cast<long>(after.size()));
  return after;
}

// A browser window (its page 700 x 457 inside the headless window's frame) in which 320 x 200
// fits twice above the page's bar, on tileview.html.
class Page : public ::testing::Test {
protected:
  static constexpr int factor = 2;
  Browser browser{700, 600};
  ScratchDirectory directory;

  void open(const std::string &fragment = "") {
    ASSERT_TRUE(browser.started());
    browser.open("file://" TILEVIEW_HTML + fragment);
  }
  std::string give(const Bytes &bytes, const std::string &name = "rom.bin") {
    const std::string path = directory.write(name, bytes);
    browser.drop(path);
    return path;
  }
  // The file at `path` picked through the page's file input, as browsers without File System
  // Access give one.
  void pick(const std::string &path) {
    const std::string document = browser.command("DOM.getDocument");
    const auto root = document.find("\"nodeId\":");
    ASSERT_NE(root, std::string::npos) << document;
    const std::string found = browser.command(
        "DOM.querySelector", "{\"nodeId\":" + std::to_string(std::stoi(document.substr(root + 9))) +
                                 ",\"selector\":\"#picker\"}");
    const auto node = found.find("\"nodeId\":");
    ASSERT_NE(node, std::string::npos) << found;
    browser.command("DOM.setFileInputFiles",
                    "{\"files\":[" + json_string(path) +
                        "],\"nodeId\":" + std::to_string(std::stoi(found.substr(node + 9))) + "}");
  }
  // Waits until `difference` of the canvas is empty; the last one when it never is.
  template <typename Difference> std::string waits(Difference difference) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::string last;
    do {
      last = difference(browser.evaluate(read_canvas));
      if (last.empty())
        return "";
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (std::chrono::steady_clock::now() < deadline);
    return last;
  }
  // Waits for the canvas to show `frame` at its left, beside the map's column unless `column`
  // is 0.
  std::string shows(const Frame &frame, int column = map_column_width) {
    return waits([&](const std::string &canvas) {
      return canvas_difference(canvas, frame, factor, column);
    });
  }
  // Waits for the map's column to show `wanted`.
  std::string column_shows(const std::vector<int> &wanted) {
    return waits(
        [&](const std::string &canvas) { return column_difference(canvas, wanted, factor); });
  }
  // The page at `offset`, 21 x 35 gapped tiles, as the model draws it.
  static Frame page_at(const Bytes &bytes, std::int32_t offset) {
    return ModelScreen(bytes, ViewState{offset, 21, 35, gap_pitch}).frame();
  }
  // Waits for the canvas to show the page at `offset` come to by the mouse: the status line as
  // far as its text goes.
  std::string shows_view(const Bytes &bytes, std::int32_t offset) {
    const Frame frame = page_at(bytes, offset);
    const int chars = static_cast<int>(status_text(ViewState{offset, 21, 35, gap_pitch}).size());
    return waits([&](const std::string &canvas) {
      return canvas_difference(canvas, frame, factor, map_column_width, chars);
    });
  }
};

TEST_F(Page, KeysDrawWhatTheModelDraws) {
  open();
  const Bytes bytes = noise(40000);
  give(bytes);
  // Every key of the table, a key without a command between them, and page steps both ways.
  const std::vector<int> keys = codes_of("nxnd Dzm1U2l34l2u44n");
  const std::vector<Frame> frames = replay(bytes, keys);
  ASSERT_EQ(shows(frames[0]), "") << "the first frame";
  EXPECT_EQ(browser.evaluate("document.title"), "tileview - rom.bin - 21x35");
  for (std::size_t k = 0; k < keys.size(); ++k) {
    browser.type(keys[k]);
    ASSERT_EQ(shows(frames[k + 1]), "") << "after key " << k << " '" << char(keys[k]) << "'";
  }
}

// The program starts with the page and waits for the first file where it reads its command
// line: until the file comes, the page shows what it showed before the program started.
TEST_F(Page, WaitingForTheFirstFileShowsNothingOfTheProgram) {
  open("#rows=3&cols=4");
  ASSERT_TRUE(
      browser.wait_for("String(typeof Asyncify === 'object' && !!Asyncify.currData)", "true"))
      << "the program never waited for a file";
  EXPECT_EQ(browser.evaluate("(() => { const c = document.getElementById('screen');"
                             " return [getComputedStyle(c).display, c.width, c.height,"
                             " getComputedStyle(document.getElementById('empty')).display,"
                             " document.title, document.getElementById('messages').textContent,"
                             " String(document.getElementById('save').disabled)].join('|'); })()"),
            "none|300|150|flex|tileview||true");
  const Bytes bytes = noise(300);
  give(bytes);
  EXPECT_EQ(shows(ModelScreen(bytes, ViewState{0, 3, 4, gap_pitch}).frame()), "");
}

// The page takes a file from its first paint on, before the program is ready: the file is kept
// and its first page read meanwhile. Here the program's start is held back until the page has
// taken the files; it then shows the last one as it shows a file given to it waiting.
TEST_F(Page, FileGivenBeforeTheProgramIsReadyShowsOnceItIs) {
  struct Case {
    const char *fragment;
    std::vector<std::string> dropped; // the files dropped, in turn; none: one picked
    ViewState view;
    const char *title;
  };
  const Case cases[] = {
      {"#offset=0x40&rows=4&cols=4&packed",
       {"rom.bin"},
       {0x40, 4, 4, packed_pitch},
       "tileview - rom.bin - 4x4"},
      {"", {"first.bin", "second.bin"}, {0, 21, 35, gap_pitch}, "tileview - second.bin - 21x35"},
      {"#rows=3&cols=5", {}, {0, 3, 5, gap_pitch}, "tileview - picked.bin - 3x5"},
  };
  ASSERT_TRUE(browser.started());
  // Every new document of this browser holds the program's start, the runtime's call of the
  // page's onRuntimeInitialized, until the test lets it go.
  browser.command(
      "Page.addScriptToEvaluateOnNewDocument",
      R"({"source":"const held = new Promise(release => { window.releaseProgram = release; });)"
      R"( let module; Object.defineProperty(window, 'Module', {configurable: true,)"
      R"( get: () => module, set: value => { if (value && !value.held) {)"
      R"( const start = value.onRuntimeInitialized; value.held = true;)"
      R"( value.onRuntimeInitialized = () => held.then(start); } module = value; }});"})");
  for (const Case &test : cases) {
    SCOPED_TRACE(std::string("address '") + test.fragment + "'");
    browser.open("about:blank"); // a new document, not the same one at another fragment
    open(test.fragment);
    ASSERT_TRUE(browser.wait_for("String(tileview.takesFiles)", "true"));
    Bytes bytes = noise(4000);
    std::string last;
    for (std::size_t k = 0; k < test.dropped.size(); ++k) {
      for (int &byte : bytes)
        byte ^= k == 0 ? 0 : 0x5A; // each file after the first its own bytes
      give(bytes, last = test.dropped[k]);
    }
    if (test.dropped.empty())
      pick(directory.write(last = "picked.bin", bytes));
    ASSERT_TRUE(browser.wait_for("String(tileview.file && tileview.file.name)", last));
    ASSERT_EQ(browser.evaluate("String(typeof Asyncify === 'object' && !!Asyncify.currData)"),
              "false")
        << "the program had started";
    browser.evaluate("(releaseProgram(), 'released')");
    EXPECT_EQ(shows(ModelScreen(bytes, test.view).frame()), "");
    EXPECT_TRUE(browser.wait_for("document.title", test.title))
        << browser.evaluate("document.title");
  }
}

TEST_F(Page, AddressOpensTheViewAndFollowsIt) {
  open("#offset=0x40&rows=4&cols=4&packed");
  const Bytes bytes = noise(4096);
  give(bytes);
  ModelScreen model(bytes, ViewState{0x40, 4, 4, packed_pitch});
  ASSERT_EQ(shows(model.frame()), "");
  EXPECT_EQ(browser.evaluate("document.title"), "tileview - rom.bin - 4x4");
  browser.type('d');
  model.press('d');
  ASSERT_EQ(shows(model.frame()), "");
  EXPECT_TRUE(browser.wait_for("location.hash", "#offset=0x80&rows=4&cols=4&packed"));
  browser.type('l');
  browser.type('z');
  EXPECT_TRUE(browser.wait_for("location.hash", "#offset=0x7f&rows=4&cols=4"));
}

TEST_F(Page, AnOptionTheProgramRefusesIsSaidOnThePage) {
  open("#rows=0");
  give(noise(64));
  EXPECT_TRUE(browser.wait_for("String(document.getElementById('messages').textContent.includes("
                               "\"tileview: \"))",
                               "true"))
      << browser.evaluate("document.getElementById('messages').textContent");
  EXPECT_EQ(browser.evaluate("getComputedStyle(document.getElementById('screen')).display"),
            "none");
}

// Escape ends the viewer as on the desktop, its exit line said on the page.
TEST_F(Page, EscapeEndsWithTheExitLine) {
  open("#rows=2&cols=3");
  const Bytes bytes = noise(200);
  give(bytes);
  ASSERT_EQ(shows(ModelScreen(bytes, ViewState{0, 2, 3, gap_pitch}).frame()), "");
  browser.type('n');
  browser.type(27);
  EXPECT_TRUE(browser.wait_for("document.getElementById('messages').textContent",
                               "tileview --offset=0x10 --rows=2 --cols=3 rom.bin\n"
                               "tileview has ended: reload the page to start again."))
      << browser.evaluate("document.getElementById('messages').textContent");
}

TEST_F(Page, ChangedFileRedrawsWithoutAKey) {
  open("#rows=2&cols=3");
  const Bytes before = noise(200);
  const std::string path = give(before);
  ModelScreen first(before, ViewState{0, 2, 3, gap_pitch});
  ASSERT_EQ(shows(first.frame()), "");
  ModelScreen second(rewrite(path), ViewState{0, 2, 3, gap_pitch});
  EXPECT_EQ(shows(second.frame()), "") << "after the file changed";
}

// Without the watch the page asks for the file afresh at every page: a key's page shows the
// bytes on disk then, not those read around the page before.
TEST_F(Page, NoWatchReadsTheChangedFileAtTheNextKey) {
  open("#rows=2&cols=3&no-watch");
  const Bytes before = noise(200);
  const std::string path = give(before);
  ASSERT_EQ(shows(ModelScreen(before, ViewState{0, 2, 3, gap_pitch}).frame()), "");
  const Bytes after = rewrite(path);
  browser.type('x'); // outside the key table: the same page drawn again
  EXPECT_EQ(shows(ModelScreen(after, ViewState{0, 2, 3, gap_pitch}).frame()), "")
      << "after the file changed and a key";
}

// A file given through the page's file input, as browsers without File System Access give
// one: a copy, which the page says once; a later drop takes its place, the view kept.
TEST_F(Page, CopyOfAFileIsShownAndSaidSo) {
  open("#rows=3&cols=5");
  const Bytes first = noise(500);
  pick(directory.write("copy.bin", first));
  ModelScreen model(first, ViewState{0, 3, 5, gap_pitch});
  ASSERT_EQ(shows(model.frame()), "");
  EXPECT_EQ(browser.evaluate("document.getElementById('messages').textContent"),
            "This browser gives the page a copy of the file: drop it again to see its changes.");
  browser.type('n');
  model.press('n');
  ASSERT_EQ(shows(model.frame()), "");
  Bytes second(500);
  for (std::size_t i = 0; i < second.size(); ++i)
    second[i] = static_cast<int>(255 - i % 256);
  give(second, "other.bin");
  ModelScreen replaced(second, ViewState{0, 3, 5, gap_pitch});
  replaced.press('n');
  EXPECT_EQ(shows(replaced.frame()), "") << "after a second file was dropped";
  EXPECT_TRUE(browser.wait_for("document.title", "tileview - other.bin - 3x5"));
}

TEST_F(Page, TitleNamesTheByteUnderThePointer) {
  open("#rows=2&cols=3");
  const Bytes bytes = noise(200);
  give(bytes);
  ASSERT_EQ(shows(ModelScreen(bytes, ViewState{0, 2, 3, gap_pitch}).frame()), "");
  EXPECT_EQ(browser.evaluate("document.title"), "tileview - rom.bin - 2x3");
  // Logical pixel 12, 3: the second tile's row 2, its first byte: 16 + 2 * 2.
  browser.point(12 * factor + 1, 3 * factor + 1);
  EXPECT_TRUE(browser.wait_for("document.title", "tileview - rom.bin - 2x3 - 0x14"));
  browser.point(12 * factor + 1, 100 * factor);
  EXPECT_TRUE(browser.wait_for("document.title", "tileview - rom.bin - 2x3"));
}

TEST_F(Page, SavedPngIsTheDesktopsPng) {
  open("#offset=0x25&rows=5&cols=7&packed");
  const Bytes bytes = noise(3000);
  const std::string path = give(bytes, "ring.rom");
  ASSERT_EQ(shows(ModelScreen(bytes, ViewState{0x25, 5, 7, packed_pitch}).frame()), "");
  const std::string downloads = directory.path() + "/downloads";
  std::filesystem::create_directory(downloads);
  browser.browser_command("Browser.setDownloadBehavior",
                          "{\"behavior\":\"allow\",\"downloadPath\":" + json_string(downloads) +
                              "}");
  const std::string button = browser.evaluate(
      "(() => { const r = document.getElementById('save').getBoundingClientRect();"
      " return Math.round(r.x + r.width / 2) + ' ' + Math.round(r.y + r.height / 2); })()");
  int x = 0, y = 0;
  ASSERT_EQ(std::sscanf(button.c_str(), "%d %d", &x, &y), 2) << button;
  browser.click(x, y);
  const std::string saved = downloads + "/ring.png";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!std::filesystem::exists(saved) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(std::filesystem::exists(saved)) << "no download";
  const std::string desktop = directory.path() + "/desktop.png";
  const std::string command = std::string("'") + TILEVIEW_PATH +
                              "' --offset=0x25 --rows=5 --cols=7 --packed --scale=2 --png='" +
                              desktop + "' '" + path + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(read_file(saved), read_file(desktop));
}

// ---- The map beside the frame

// Canvas pixels of the column's middle, at column row `row`.
constexpr int column_x = (320 + map_column_width / 2) * 2;

TEST_F(Page, ColumnAsTheMapsModelHasIt) {
  open();
  const Bytes bytes = map_fixture(DEMO_PATH);
  give(bytes);
  ASSERT_EQ(shows(page_at(bytes, 0)), "");
  EXPECT_EQ(column_shows(model_column(bytes, 0, factor)), "");
  // The thumb follows the keys: three pages on.
  for (int i = 0; i < 3; ++i)
    browser.type('D');
  EXPECT_EQ(column_shows(model_column(bytes, 3 * 11760, factor)), "");
  EXPECT_EQ(shows(page_at(bytes, 3 * 11760)), "") << "the frame beside it";
}

TEST_F(Page, ClicksAndDragsOnTheColumnLandInPhase) {
  open();
  const Bytes bytes = map_fixture(DEMO_PATH);
  give(bytes);
  ASSERT_EQ(column_shows(model_column(bytes, 0, factor)), "");
  const int rows = 200 * factor;
  int tiles_row = -1;
  for (int row = 0; row < rows && tiles_row < 0; ++row)
    if (expected_target(bytes, row, factor) % 1024 != 0)
      tiles_row = row;
  ASSERT_GE(tiles_row, 0) << "no tile art out of phase in the fixture";
  for (const int row : {tiles_row, rows - 1, 0, rows / 2}) {
    browser.click(column_x, row);
    const std::int32_t target = expected_target(bytes, row, factor);
    ASSERT_EQ(shows_view(bytes, target), "") << "row " << row << ", to " << target;
  }
  // A drag goes on past the canvas's bottom, held at the last row; a move after the release
  // moves nothing.
  browser.mouse("mousePressed", column_x, rows / 3);
  browser.mouse("mouseMoved", column_x + 5, rows / 4);
  ASSERT_EQ(shows_view(bytes, expected_target(bytes, rows / 4, factor)), "");
  browser.mouse("mouseMoved", column_x, rows + 40);
  ASSERT_EQ(shows_view(bytes, expected_target(bytes, rows - 1, factor)), "");
  browser.mouse("mouseReleased", column_x, rows + 40);
  browser.point(column_x, 10);
  browser.type('n');
  EXPECT_EQ(shows_view(bytes, expected_target(bytes, rows - 1, factor) + 16), "");
}

TEST_F(Page, WheelStepsAsTheKeys) {
  open("#offset=50000");
  const Bytes bytes = noise(200000);
  give(bytes);
  ModelScreen model(bytes, ViewState{50000, 21, 35, gap_pitch});
  ASSERT_EQ(shows(model.frame()), "");
  constexpr int shift = 8, control = 2; // DevTools' modifier bits
  struct Step {
    int delta, modifiers, key;
  };
  const Step steps[] = {{100, 0, 'd'},       {100, 0, 'd'},        {-100, 0, 'u'},
                        {100, shift, ' '},   {-100, shift, 'z'},   {-100, shift, 'z'},
                        {100, control, 'D'}, {-100, control, 'U'}, {-100, control, 'U'}};
  for (const Step &step : steps) {
    browser.wheel(100, 100, step.delta, step.modifiers);
    model.press(step.key);
    ASSERT_EQ(shows(model.frame()), "") << "wheel " << step.delta << " with " << step.modifiers
                                        << " as '" << static_cast<char>(step.key) << "'";
  }
}

TEST_F(Page, ChangedFileMarksItsCellsUntilTheNextKey) {
  open();
  Bytes bytes = map_fixture(DEMO_PATH);
  const std::string path = give(bytes);
  ASSERT_EQ(column_shows(model_column(bytes, 0, factor)), "");
  // A build rewrites 100 bytes in place in the middle of the file.
  const std::int64_t at = static_cast<std::int64_t>(bytes.size()) / 2;
  rewrite_in_place(path, bytes, at, 100, 0x5A);
  std::vector<int> marked = model_column(bytes, 0, factor);
  mark_changed(marked, bytes, at, 100, factor);
  EXPECT_EQ(column_shows(marked), "");
  browser.type('n');
  EXPECT_EQ(column_shows(model_column(bytes, 16, factor)), "");
}

// A second file dropped has a map of its own, nothing of it marked as changed.
TEST_F(Page, DroppedFileHasAMapOfItsOwn) {
  open();
  const Bytes first = map_fixture(DEMO_PATH);
  give(first);
  ASSERT_EQ(column_shows(model_column(first, 0, factor)), "");
  const Bytes second = noise(300000);
  give(second, "second.bin");
  EXPECT_EQ(shows(page_at(second, 0)), "");
  EXPECT_EQ(column_shows(model_column(second, 0, factor)), "");
}

TEST_F(Page, NoMapInTheAddressIsThePlainPage) {
  open("#no-map&rows=4");
  const Bytes bytes = noise(5000);
  give(bytes);
  ModelScreen model(bytes, ViewState{0, 4, 35, gap_pitch});
  ASSERT_EQ(shows(model.frame(), 0), "");
  browser.type('d');
  model.press('d');
  ASSERT_EQ(shows(model.frame(), 0), "");
  EXPECT_TRUE(browser.wait_for("location.hash", "#offset=0x230&rows=4&cols=35&no-map"));
}

} // namespace
