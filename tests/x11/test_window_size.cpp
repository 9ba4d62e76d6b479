// The window at any size on a private Xvfb: with no window manager, resized by the test
// through XResizeWindow, full screen by --fullscreen and by a double-click on the frame, and a
// file dropped on it from a test client through XDND; then under two real managers, i3 (tiling)
// and openbox (stacking), at the sizes they give it (UnderManager). Each time the frame is read
// back at the factor that fits, centred, with the map's column beside it and black around.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <algorithm>
#include <array>
#include <fstream>
#include <sstream>
#include <thread>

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

  // The viewer's window, whatever its size: a top-level one, or inside a manager's frame.
  std::optional<ViewerWindow> find_viewer() {
    const auto until = Clock::now() + deadline;
    while (viewer->running() && Clock::now() < until)
      if (const Window id = viewer_below(DefaultRootWindow(display())))
        return ViewerWindow{id, start_factor, 0, 0, true};
    return std::nullopt;
  }

  // The viewable window of class "tileview" at or below `parent`, or 0.
  Window viewer_below(Window parent) {
    XWindowAttributes attributes;
    XClassHint hint{};
    if (XGetWindowAttributes(display(), parent, &attributes) &&
        attributes.map_state == IsViewable && XGetClassHint(display(), parent, &hint)) {
      const bool ours = std::string_view(hint.res_class) == "tileview";
      XFree(hint.res_name);
      XFree(hint.res_class);
      if (ours)
        return parent;
    }
    Window root = 0, up = 0, *children = nullptr, found = 0;
    unsigned count = 0;
    if (!XQueryTree(display(), parent, &root, &up, &children, &count))
      return 0;
    for (unsigned i = 0; i < count && found == 0; ++i)
      found = viewer_below(children[i]);
    if (children != nullptr)
      XFree(children);
    return found;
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
        if (const HeldColour colour = colours.held(XGetPixel(image, x, y));
            !inside && !(colour == black)) {
          std::ostringstream said;
          said << "x " << x << ", y " << y << ": wanted black, found " << colour;
          found = said.str();
        }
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
    // A manager may draw on the window's parent as it resizes it, which the viewer paints over
    // on the Expose that follows.
    std::string around;
    for (const auto until = Clock::now() + deadline;
         !(around = black_around(at, width, height)).empty() && Clock::now() < until;) {
    }
    EXPECT_EQ(around, "");
    shown = at;
  }

  // A press and a release of the left button at window pixel x, y, as a hand makes them: the
  // next click comes once no client holds the pointer. A manager may hold a grab of the button
  // until it has handed a press on to the window (openbox does), and a second press that comes
  // meanwhile is the manager's, not the window's.
  void click(int x, int y) {
    move_pointer(display(), shown, x, y);
    for (bool down : {true, false}) {
      XTestFakeButtonEvent(display(), 1, down, CurrentTime);
      XSync(display(), False);
    }
    const auto until = Clock::now() + deadline;
    while (XGrabPointer(display(), DefaultRootWindow(display()), False, 0, GrabModeAsync,
                        GrabModeAsync, None, None, CurrentTime) != GrabSuccess &&
           Clock::now() < until) {
    }
    XUngrabPointer(display(), CurrentTime);
    XSync(display(), False);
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

// Image rows that start off 16-byte boundaries: the frame 1 pixel in from the left at factors
// 3 and 2, and at factor 1 rows of 337 pixels, every second one off (at factors 1 and 2 such
// rows are written without streaming stores). The frame and the black around it as at any
// other size, and a key drawn there too.
TEST_F(WindowSize, FrameExactWhereImageRowsAreOffSixteenByteBoundaries) {
  const Bytes bytes = noise(30000);
  start(scratch.write("image.bin", bytes));
  ModelScreen model(bytes);
  struct Case {
    int width, height;
  };
  for (const Case c : {Case{1010, 601}, Case{674, 401}, Case{337, 201}}) {
    XResizeWindow(display(), window.id, c.width, c.height);
    XSync(display(), False);
    ASSERT_NO_FATAL_FAILURE(expect_placed(c.width, c.height, model.frame()));
    type_char(display(), shown, '2');
    model.press('2');
    ASSERT_EQ(wait_for_frame(display(), shown, model.frame()), "") << c.width << " x " << c.height;
  }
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

// ---- Under a real window manager, started on the test's server with a configuration that the
// test writes into its own folder, before the viewer.

struct Manager {
  const char *name;
  // Writes the manager's configuration into `folder`; the command that starts it.
  std::vector<std::string> (*prepare)(const ScratchDirectory &folder);
  int width, height; // the size it gives the window as it maps it
};

std::string written(const ScratchDirectory &folder, const std::string &name,
                    const std::string &text) {
  return folder.write(name, Bytes(text.begin(), text.end()));
}

// i3, tiling: the window takes the whole screen at once, less a border of 8 pixels; no bar.
std::vector<std::string> i3(const ScratchDirectory &folder) {
  const std::string config = "# i3 config file (v4)\n"
                             "font pango:DejaVu Sans Mono 8\n"
                             "default_border pixel 8\n"
                             "focus_follows_mouse no\n"
                             "ipc-socket " +
                             folder.path() + "/i3.sock\n";
  // Its logs and restart state go to XDG_RUNTIME_DIR: the folder too.
  return {"env",
          "HOME=" + folder.path(),
          "XDG_RUNTIME_DIR=" + folder.path(),
          "i3",
          "-c",
          written(folder, "i3.config", config),
          "--shmlog-size=0"};
}

// openbox, stacking: the window at the size it asks for, in a frame with a title bar.
std::vector<std::string> openbox(const ScratchDirectory &folder) {
  const std::string config = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                             "<openbox_config xmlns=\"http://openbox.org/3.4/rc\">\n"
                             "</openbox_config>\n";
  const std::string home = folder.path();
  return {"env",
          "HOME=" + home,
          "XDG_CONFIG_HOME=" + home,
          "XDG_CACHE_HOME=" + home,
          "XDG_DATA_HOME=" + home,
          "openbox",
          "--config-file",
          written(folder, "rc.xml", config)};
}

const Manager tiling{"i3", i3, desktop_width - 16, desktop_height - 16};
constexpr int asked_width = start_factor * logical_width, asked_height = start_factor * 200;
const Manager stacking{"openbox", openbox, asked_width, asked_height};

void PrintTo(const Manager &manager, std::ostream *out) {
  *out << manager.name;
}

class ManagedWindow : public WindowSize {
protected:
  // Starts `chosen` and waits until it manages new windows: a window of the test's own, mapped,
  // gets the WM_STATE that a manager gives each window it takes. Its _NET_SUPPORTING_WM_CHECK
  // on the root, which the viewer looks for, comes sooner: openbox has set it while a window
  // mapped then is still lost.
  void start_manager(const Manager &chosen) {
    ASSERT_NE(display(), nullptr) << "Xvfb did not start";
    manager.emplace(chosen.prepare(scratch), server.name(), scratch.path());
    const Window probe =
        XCreateSimpleWindow(display(), DefaultRootWindow(display()), 0, 0, 100, 100, 0, 0, 0);
    const auto until = Clock::now() + deadline;
    while (!has_property(probe, atom("WM_STATE")) && manager->running() && Clock::now() < until) {
      XMapWindow(display(), probe); // again, for a map request the manager took too early
      XSync(display(), False);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const bool managed = has_property(probe, atom("WM_STATE"));
    XDestroyWindow(display(), probe);
    XSync(display(), False);
    ASSERT_TRUE(managed) << chosen.name << " did not start: " << manager->standard_error();
    ASSERT_TRUE(has_property(DefaultRootWindow(display()), atom("_NET_SUPPORTING_WM_CHECK")));
  }

  Atom atom(const char *name) const { return XInternAtom(display(), name, False); }

  bool has_property(Window id, Atom property) const {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    XGetWindowProperty(display(), id, property, 0, 1, False, AnyPropertyType, &type, &format,
                       &count, &after, &data);
    if (data != nullptr)
      XFree(data);
    return type != None;
  }

  // The manager's word on the window: `state` is in its _NET_WM_STATE.
  bool in_state(const char *state) const {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    XGetWindowProperty(display(), window.id, atom("_NET_WM_STATE"), 0, 64, False, XA_ATOM, &type,
                       &format, &count, &after, &data);
    const Atom *states = reinterpret_cast<const Atom *>(data);
    const bool found =
        data != nullptr && std::find(states, states + count, atom(state)) != states + count;
    if (data != nullptr)
      XFree(data);
    return found;
  }

  // What a title bar's button sends: add (1) or remove (0) the two states, asked by the user
  // (source 2).
  void ask_state(long action, const char *first, const char *second) {
    XEvent request{};
    request.xclient.type = ClientMessage;
    request.xclient.window = window.id;
    request.xclient.message_type = atom("_NET_WM_STATE");
    request.xclient.format = 32;
    request.xclient.data.l[0] = action;
    request.xclient.data.l[1] = static_cast<long>(atom(first));
    request.xclient.data.l[2] = static_cast<long>(atom(second));
    request.xclient.data.l[3] = 2;
    XSendEvent(display(), DefaultRootWindow(display()), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &request);
    XSync(display(), False);
  }

  // The frame the manager draws around the window: left, right, top, bottom.
  std::array<long, 4> frame_extents() const {
    std::array<long, 4> extents{};
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    XGetWindowProperty(display(), window.id, atom("_NET_FRAME_EXTENTS"), 0, 4, False, XA_CARDINAL,
                       &type, &format, &count, &after, &data);
    if (data != nullptr && count == 4)
      std::copy_n(reinterpret_cast<const long *>(data), 4, extents.begin());
    if (data != nullptr)
      XFree(data);
    return extents;
  }

  std::optional<Process> manager; // ends before the server, and the viewer, do
};

class UnderManager : public ManagedWindow, public ::testing::WithParamInterface<Manager> {
protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(start_manager(GetParam())); }
};

// Mapped at the size the manager chose, the frame is found at the factor that fits it, centred,
// and follows the keys there.
TEST_P(UnderManager, MappedAtTheSizeTheManagerGives) {
  const Bytes bytes = noise(30000);
  ASSERT_NO_FATAL_FAILURE(start(scratch.write("image.bin", bytes)));
  ModelScreen model(bytes);
  ASSERT_NO_FATAL_FAILURE(expect_placed(GetParam().width, GetParam().height, model.frame()));
  for (const char key : std::string("n2l")) {
    type_char(display(), shown, key);
    model.press(key);
    ASSERT_EQ(wait_for_frame(display(), shown, model.frame()), "") << key;
  }
  press_key(display(), shown, XK_Escape);
  EXPECT_EQ(viewer->wait_exit(), 0) << viewer->standard_error();
}

// Full screen is the manager's doing, in its _NET_WM_STATE: from --fullscreen, then a
// double-click back to the size it gives the window and another to full screen again; and
// from a window started at that size, the same the other way round.
TEST_P(UnderManager, FullScreenThroughTheManagerAndBack) {
  const Bytes bytes = noise(30000);
  const Frame frame = ModelScreen(bytes).frame();
  const std::pair<int, int> normal{GetParam().width, GetParam().height};
  const std::pair<int, int> filled{desktop_width, desktop_height};
  for (const bool at_start : {true, false}) {
    SCOPED_TRACE(at_start ? "--fullscreen" : "a double-click");
    ASSERT_NO_FATAL_FAILURE(
        start(scratch.write("image.bin", bytes),
              at_start ? std::vector<std::string>{"--fullscreen"} : std::vector<std::string>{}));
    std::pair<int, int> now = at_start ? filled : normal;
    for (int toggles = 0;; ++toggles) {
      ASSERT_NO_FATAL_FAILURE(expect_placed(now.first, now.second, frame));
      EXPECT_EQ(in_state("_NET_WM_STATE_FULLSCREEN"), now == filled);
      if (toggles == 2)
        break;
      click(shown.x + 100, shown.y + 100);
      click(shown.x + 100, shown.y + 100);
      now = now == filled ? normal : filled;
    }
    press_key(display(), shown, XK_Escape);
    ASSERT_EQ(viewer->wait_exit(), 0) << viewer->standard_error();
  }
}

INSTANTIATE_TEST_SUITE_P(Managers, UnderManager, ::testing::Values(tiling, stacking),
                         [](const auto &info) { return std::string(info.param.name); });

class UnderOpenbox : public ManagedWindow {
protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(start_manager(stacking)); }
};

// Maximised as the title bar's button asks: the window fills the screen within the manager's
// frame, the frame at the factor that fits that, and back at the size it had.
TEST_F(UnderOpenbox, MaximisedAndBack) {
  const Bytes bytes = noise(30000);
  ASSERT_NO_FATAL_FAILURE(start(scratch.write("image.bin", bytes)));
  ModelScreen model(bytes);
  ASSERT_NO_FATAL_FAILURE(expect_placed(stacking.width, stacking.height, model.frame()));
  ask_state(1, "_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ");
  const auto until = Clock::now() + deadline;
  std::array<long, 4> frame{};
  const auto maximised = [&] {
    frame = frame_extents();
    return std::pair<int, int>(desktop_width - frame[0] - frame[1],
                               desktop_height - frame[2] - frame[3]);
  };
  while ((!in_state("_NET_WM_STATE_MAXIMIZED_HORZ") || size() != maximised()) &&
         Clock::now() < until) {
  }
  ASSERT_TRUE(in_state("_NET_WM_STATE_MAXIMIZED_VERT"));
  const auto [width, height] = maximised();
  ASSERT_NO_FATAL_FAILURE(expect_placed(width, height, model.frame()));
  EXPECT_EQ(shown.factor, 4) << "within a frame of " << frame[0] << ", " << frame[1] << ", "
                             << frame[2] << ", " << frame[3];
  type_char(display(), shown, '2'); // a row fewer: the thumb stays at the column's top
  model.press('2');
  ASSERT_EQ(wait_for_frame(display(), shown, model.frame()), "");
  ask_state(0, "_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ");
  ASSERT_NO_FATAL_FAILURE(expect_placed(stacking.width, stacking.height, model.frame()));
  press_key(display(), shown, XK_Escape);
  EXPECT_EQ(viewer->wait_exit(), 0) << viewer->standard_error();
}

class UnderI3 : public ManagedWindow {
protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(start_manager(tiling)); }
};

// A second window beside it: the tiling manager halves the screen between the two at once,
// and the frame drops to the factor that fits the half; with the other window gone, the whole
// screen again.
TEST_F(UnderI3, TiledBesideAnotherWindow) {
  const Bytes bytes = noise(30000);
  ASSERT_NO_FATAL_FAILURE(start(scratch.write("image.bin", bytes)));
  ModelScreen model(bytes);
  ASSERT_NO_FATAL_FAILURE(expect_placed(tiling.width, tiling.height, model.frame()));
  const Window other =
      XCreateSimpleWindow(display(), DefaultRootWindow(display()), 0, 0, 100, 100, 0, 0, 0);
  XMapWindow(display(), other);
  XSync(display(), False);
  ASSERT_NO_FATAL_FAILURE(expect_placed(desktop_width / 2 - 16, tiling.height, model.frame()));
  EXPECT_EQ(shown.factor, 2);
  type_char(display(), shown, '2');
  model.press('2');
  ASSERT_EQ(wait_for_frame(display(), shown, model.frame()), "");
  XDestroyWindow(display(), other);
  XSync(display(), False);
  ASSERT_NO_FATAL_FAILURE(expect_placed(tiling.width, tiling.height, model.frame()));
  EXPECT_EQ(shown.factor, 4);
  press_key(display(), shown, XK_Escape);
  EXPECT_EQ(viewer->wait_exit(), 0) << viewer->standard_error();
}

} // namespace
