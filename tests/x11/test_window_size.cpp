// The window at any size on a private Xvfb with no window manager: resized by the test
// through XResizeWindow, full screen by --fullscreen and by a double-click on the frame, and a
// file dropped on it from a test client through XDND. Each time the frame is read back at
// the factor that fits, centred, with the map's column beside it and black around.
#include <gtest/gtest.h>

#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <fstream>
#include <sstream>

#include "support.h"
#include "x_session.h"

namespace {

// A desktop of 1600 x 1000: the window starts at factor 3, (320 + 16) 3 x 200 3.
constexpr int desktop_width = 1600, desktop_height = 1000, start_factor = 3;
constexpr int logical_width = 320 + map_column_logical_width;

class WindowSize : public ::testing::Test {
protected:
  WindowSize() : server(desktop_width, desktop_height) {}

  void start(const std::string &path, std::vector<std::string> options = {}) {
    options.insert(options.begin(), TILEVIEW_PATH);
    options.push_back(path);
    viewer.emplace(options, server.name(), scratch.path());
    ASSERT_NE(server.connection(), nullptr) << "Xvfb did not start";
    const auto found = find_viewer();
    ASSERT_TRUE(found) << "no window; stderr: " << viewer->standard_error();
    window = *found;
  }

  // The viewer's window, whatever its size.
  std::optional<ViewerWindow> find_viewer() {
    const auto until = Clock::now() + deadline;
    while (viewer->running() && Clock::now() < until) {
      const auto found = find_top_level(display(), [](Window id, const XWindowAttributes &) {
        return std::optional<ViewerWindow>(ViewerWindow{id, start_factor, 0, 0, true});
      });
      if (found)
        return found;
    }
    return std::nullopt;
  }

  Display *display() const { return server.connection(); }

  // The window's size now.
  std::pair<int, int> size() const {
    XWindowAttributes attributes;
    XGetWindowAttributes(display(), window.id, &attributes);
    return {attributes.width, attributes.height};
  }

  // Where the frame must be in a window of `width` x `height`: the factor that fits the frame
  // and the column, centred.
  static ViewerWindow placed(Window id, int width, int height) {
    const int factor = std::max(1, std::min(width / logical_width, height / 200));
    return {id, factor, (width - logical_width * factor) / 2, (height - 200 * factor) / 2, true};
  }

  // Empty when every window pixel outside the frame and the column is black (sampled along
  // the four strips around them), else the first that is not.
  std::string black_around(const ViewerWindow &at, int width, int height) {
    XImage *image = XGetImage(display(), window.id, 0, 0, width, height, AllPlanes, ZPixmap);
    if (image == nullptr)
      return "no image";
    WindowColours colours(display(), window.id);
    const HeldColour black = colours.reduced(0x000000);
    const int right = at.x + logical_width * at.factor, bottom = at.y + 200 * at.factor;
    std::string found;
    for (int y = 0; y < height && found.empty(); y += 3)
      for (int x = 0; x < width && found.empty(); x += 3) {
        const bool inside = x >= at.x && x < right && y >= at.y && y < bottom;
        if (!inside && !(colours.held(XGetPixel(image, x, y)) == black))
          found = "x " + std::to_string(x) + ", y " + std::to_string(y) + ": wanted black";
      }
    XDestroyImage(image);
    return found;
  }

  // Polls the column's top row until it shows the change marks' black, 2 factor wide, then
  // the thumb's white: the column drawn at the factor of the frame. Empty then.
  std::string wait_for_thumb(const ViewerWindow &at) {
    WindowColours colours(display(), window.id);
    const auto until = Clock::now() + deadline;
    for (;;) {
      XImage *row = XGetImage(display(), window.id, at.x + 320 * at.factor, at.y, 16 * at.factor, 1,
                              AllPlanes, ZPixmap);
      if (row == nullptr)
        return "no image";
      const HeldColour mark = colours.held(XGetPixel(row, 2 * at.factor - 1, 0));
      const HeldColour thumb = colours.held(XGetPixel(row, 2 * at.factor, 0));
      XDestroyImage(row);
      if (mark == colours.reduced(0) && thumb == colours.reduced(0xffffff))
        return "";
      if (Clock::now() >= until) {
        std::ostringstream said;
        said << "column top: " << mark << " then " << thumb;
        return said.str();
      }
    }
  }

  // Waits until the window has `width` x `height`, then checks the frame `model` at the
  // place that size gives it, the column beside it and black around.
  void expect_placed(int width, int height, const Frame &model) {
    const auto until = Clock::now() + deadline;
    while (size() != std::pair{width, height} && Clock::now() < until) {
    }
    ASSERT_EQ(size(), (std::pair{width, height}));
    const ViewerWindow at = placed(window.id, width, height);
    SCOPED_TRACE("window " + std::to_string(width) + " x " + std::to_string(height) + ", factor " +
                 std::to_string(at.factor));
    ASSERT_EQ(wait_for_frame(display(), at, model), "");
    // The column's top row shows the thumb, white, past the change marks' black.
    EXPECT_EQ(wait_for_thumb(at), "");
    EXPECT_EQ(black_around(at, width, height), "");
    shown = at;
  }

  void click(int x, int y) {
    move_pointer(display(), shown, x, y);
    for (bool down : {true, false}) {
      XTestFakeButtonEvent(display(), 1, down, CurrentTime);
      XSync(display(), False);
    }
  }

  XServer server;
  ScratchDirectory scratch;
  std::optional<Process> viewer;
  ViewerWindow window, shown;
};

TEST_F(WindowSize, ResizedTheFrameFollowsAtTheFactorThatFits) {
  const Bytes bytes = noise(30000);
  start(scratch.write("image.bin", bytes));
  ModelScreen model(bytes);
  ASSERT_NO_FATAL_FAILURE(expect_placed(logical_width * start_factor, 600, model.frame()));
  struct Case {
    int width, height;
  };
  // Wider than tall, taller than wide, the smallest, between factors, and back.
  const Case sizes[] = {{1400, 900}, {700, 450}, {336, 200}, {1500, 420}, {1008, 600}};
  for (const Case &c : sizes) {
    XResizeWindow(display(), window.id, c.width, c.height);
    XSync(display(), False);
    ASSERT_NO_FATAL_FAILURE(expect_placed(c.width, c.height, model.frame()));
    // The keys go on at the new size, and the pointer reads the byte under it there.
    type_char(display(), shown, '2');
    model.press('2');
    ASSERT_EQ(wait_for_frame(display(), shown, model.frame()), "");
  }
  // Five rows fewer; logical pixel 3, 2 is in the first tile's second row: byte 2.
  move_pointer(display(), shown, shown.x + 3 * shown.factor, shown.y + 2 * shown.factor);
  EXPECT_EQ(wait_for_title(display(), shown, "tileview - image.bin - 16x35 - 0x2"),
            "tileview - image.bin - 16x35 - 0x2");
  // The pointer held still while the window doubles: it is over logical pixel 1, 1 of the
  // frame's new place, byte 0, and the title says so without a motion.
  XResizeWindow(display(), window.id, 1352, 802); // factor 4, the frame at 4, 1
  XSync(display(), False);
  EXPECT_EQ(wait_for_title(display(), shown, "tileview - image.bin - 16x35 - 0x0"),
            "tileview - image.bin - 16x35 - 0x0");
  XResizeWindow(display(), window.id, 1008, 600);
  XSync(display(), False);
  ASSERT_NO_FATAL_FAILURE(expect_placed(1008, 600, model.frame()));
  // A click halfway down the column, at the size the window has now, goes to the block of
  // the image's middle byte, 15000: noise, so its first byte, 14336.
  click(shown.x + 330 * shown.factor, shown.y + 100 * shown.factor);
  ASSERT_EQ(wait_for_frame(display(), shown,
                           ModelScreen(bytes, ViewState{14336, 16, 35, gap_pitch}).frame()),
            "");
  press_key(display(), shown, XK_Escape);
  EXPECT_EQ(viewer->wait_exit(), 0) << viewer->standard_error();
}

TEST_F(WindowSize, FullScreenFromTheStartAndByDoubleClicks) {
  const Bytes bytes = noise(30000);
  start(scratch.write("image.bin", bytes), {"--fullscreen"});
  const Frame frame = ModelScreen(bytes).frame();
  ASSERT_NO_FATAL_FAILURE(expect_placed(desktop_width, desktop_height, frame));
  ASSERT_EQ(shown.factor, 4);
  click(shown.x + 100, shown.y + 100);
  click(shown.x + 100, shown.y + 100);
  ASSERT_NO_FATAL_FAILURE(expect_placed(logical_width * start_factor, 600, frame));
  // Two clicks far apart are no double-click; the third and the fourth are one.
  click(shown.x + 50, shown.y + 50);
  click(shown.x + 150, shown.y + 50);
  click(shown.x + 50, shown.y + 50);
  click(shown.x + 50, shown.y + 50);
  ASSERT_NO_FATAL_FAILURE(expect_placed(desktop_width, desktop_height, frame));
  press_key(display(), shown, XK_Escape);
  EXPECT_EQ(viewer->wait_exit(), 0) << viewer->standard_error();
}

TEST_F(WindowSize, DroppedFileShownFromTheSameViewAndFollowed) {
  const Bytes first = noise(30000);
  Bytes second(20000);
  for (std::size_t i = 0; i < second.size(); ++i)
    second[i] = static_cast<int>(i * 7 % 256);
  start(scratch.write("first.bin", first), {"--offset=0x100", "--rows=5"});
  const std::string second_path = scratch.write("second été.bin", second);
  ModelScreen model(first, ViewState{0x100, 5, 35, gap_pitch});
  shown = window;
  ASSERT_EQ(wait_for_frame(display(), shown, model.frame()), "");
  type_char(display(), shown, 'n');
  model.press('n');
  ASSERT_EQ(wait_for_frame(display(), shown, model.frame()), "");

  // A comment line, a URI that is not a file, then the file.
  bool accepted = false;
  ASSERT_TRUE(drop_on_window(server.name(), shown,
                             "# from the test\r\nhttp://example.invalid/x\r\n" +
                                 file_uri(second_path) + "\r\n",
                             accepted));
  EXPECT_TRUE(accepted);
  EXPECT_EQ(wait_for_title(display(), shown, "tileview - second été.bin - 5x35"),
            "tileview - second été.bin - 5x35");
  ModelScreen second_model(second, ViewState{0x100, 5, 35, gap_pitch});
  second_model.press('n');
  ASSERT_EQ(wait_for_frame(display(), shown, second_model.frame()), "") << "the dropped file";

  // The watch follows the new file: its bytes rewritten show without a key.
  Bytes rewritten(20000, 0x55);
  scratch.write("second été.bin", rewritten);
  ModelScreen rewritten_model(rewritten, ViewState{0x100, 5, 35, gap_pitch});
  rewritten_model.press('n');
  ASSERT_EQ(wait_for_frame(display(), shown, rewritten_model.frame()), "") << "the watch";

  // A file that cannot be opened is said, and the file shown stays.
  ASSERT_TRUE(drop_on_window(server.name(), shown, "file:///nowhere/at/all.bin\r\n", accepted));
  type_char(display(), shown, 'n');
  rewritten_model.press('n');
  ASSERT_EQ(wait_for_frame(display(), shown, rewritten_model.frame()), "");
  EXPECT_EQ(window_title(display(), shown), "tileview - second été.bin - 5x35");
  press_key(display(), shown, XK_Escape);
  EXPECT_EQ(viewer->wait_exit(), 0);
  EXPECT_NE(viewer->standard_error().find("tileview: "), std::string::npos)
      << viewer->standard_error();
  EXPECT_NE(viewer->standard_error().find("nowhere/at/all.bin"), std::string::npos)
      << viewer->standard_error();
}

} // namespace
