// tileview.html in a real headless Chromium: a file dropped on the page, real keys typed, the
// canvas read back and held against the model pixel for pixel; the file changed on disk, the
// page's address, the pointer's title and Save PNG against the desktop's --png. Start with
// the Page fixture.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "devtools.h"
#include "screen.h"
#include "support.h"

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

// Empty when `canvas` (read_canvas's answer) is `frame` magnified by `factor`; otherwise where
// it differs first.
std::string canvas_difference(const std::string &canvas, const Frame &frame, int factor) {
  const std::string size =
      std::to_string(screen_width * factor) + "x" + std::to_string(screen_height * factor);
  if (!canvas.starts_with(size + ":"))
    return "canvas " + canvas.substr(0, canvas.find(':')) + ", wanted " + size;
  const std::string rgb = base64_decode(canvas.substr(size.size() + 1));
  const int width = screen_width * factor;
  for (int y = 0; y < screen_height * factor; ++y)
    for (int x = 0; x < width; ++x) {
      const std::uint32_t wanted = shown_colours()[frame[(y / factor) * screen_width + x / factor]];
      const std::size_t at = 3 * (static_cast<std::size_t>(y) * width + x);
      const std::uint32_t found = static_cast<unsigned char>(rgb[at]) << 16 |
                                  static_cast<unsigned char>(rgb[at + 1]) << 8 |
                                  static_cast<unsigned char>(rgb[at + 2]);
      if (found != wanted) {
        char where[96];
        std::snprintf(where, sizeof where, "x %d, y %d: wanted %06X, found %06X", x, y, wanted,
                      found);
        return where;
      }
    }
  return "";
}

std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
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
  // Waits for the canvas to show `frame`; the last difference when it never does.
  std::string shows(const Frame &frame) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::string difference;
    do {
      difference = canvas_difference(browser.evaluate(read_canvas), frame, factor);
      if (difference.empty())
        return "";
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (std::chrono::steady_clock::now() < deadline);
    return difference;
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
  // Rewritten in place by another program, longer than before.
  Bytes after(300);
  for (std::size_t i = 0; i < after.size(); ++i)
    after[i] = static_cast<int>((i * 37 + 5) & 0xFF);
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(std::string(after.begin(), after.end()).data(), static_cast<long>(after.size()));
  ModelScreen second(after, ViewState{0, 2, 3, gap_pitch});
  EXPECT_EQ(shows(second.frame()), "") << "after the file changed";
}

// A file given through the page's file input, as browsers without File System Access give
// one: a copy, which the page says once; a later drop takes its place, the view kept.
TEST_F(Page, CopyOfAFileIsShownAndSaidSo) {
  open("#rows=3&cols=5");
  const Bytes first = noise(500);
  const std::string path = directory.write("copy.bin", first);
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

} // namespace
