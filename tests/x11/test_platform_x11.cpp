// The X11 window from outside, on private Xvfb servers: colours at every depth, signals at
// any moment and with a server that no longer answers, a lost display, a window destroyed
// from outside, display names in messages, UTF-8 titles, dead keys, and the title that
// follows the pointer; and the platform's window opened twice in this process.
#include <gtest/gtest.h>

#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/shm.h>
#include <thread>
#include <unistd.h>

#include "platform.h"
#include "support.h"
#include "x_session.h"

namespace {

// Bytes whose first tile row shows the four greys left to right: 0xE4 is 0, 1, 2, 3.
Bytes four_greys() {
  Bytes bytes = noise(12000);
  bytes[0] = 0xE4;
  return bytes;
}

std::string describe_exit(Process &viewer) {
  if (viewer.running())
    return "still runs";
  return "ended with " + std::to_string(*viewer.wait_exit()) +
         ", stderr: " + viewer.standard_error();
}

// The viewer on one server (named by `display`, or by the server's own name), its window found.
struct ViewerRun {
  ViewerRun(XServer &server, const std::string &image, const std::string &display = "")
      : server(server), viewer({TILEVIEW_PATH, image}, display.empty() ? server.name() : display) {}

  // Waits for the window and its first frame, that of `bytes`.
  void await_first_frame(const Bytes &bytes) {
    ASSERT_NE(server.connection(), nullptr) << "Xvfb did not start";
    const auto found = wait_for_window(server.connection(), viewer);
    ASSERT_TRUE(found) << "no window; the viewer " << describe_exit(viewer);
    window = *found;
    ASSERT_EQ(wait_for_frame(server.connection(), window, replay(bytes, {})[0]), "");
  }

  XServer &server;
  Process viewer;
  ViewerWindow window;
};

struct DepthCase {
  int depth;
  std::vector<std::string> options;
  HeldColour black, dark, light, lighter, red; // as the depth holds 00, 41, 82, C3 and CB0000
};

void PrintTo(const DepthCase &c, std::ostream *out) {
  *out << "depth " << c.depth << (c.options.empty() ? "" : " without MIT-SHM");
}

class Depths : public ::testing::TestWithParam<DepthCase> {};

// The greys of the first tile row and the tile area's red at 0, 0, read back through the
// window's own visual, then the whole frame.
TEST_P(Depths, FiveColoursAsTheDepthHoldsThem) {
  const DepthCase &c = GetParam();
  XServer server(640, 480, c.depth, c.options);
  ScratchDirectory scratch;
  const Bytes bytes = four_greys();
  ViewerRun run(server, scratch.write("greys.bin", bytes));
  ASSERT_NO_FATAL_FAILURE(run.await_first_frame(bytes));

  Display *display = server.connection();
  XImage *image = XGetImage(display, run.window.id, 0, 0, 5, 2, AllPlanes, ZPixmap);
  ASSERT_NE(image, nullptr);
  WindowColours colours(display, run.window.id);
  const std::pair<int, HeldColour> wanted[] = {
      {0, c.red}, {1, c.black}, {2, c.dark}, {3, c.light}, {4, c.lighter}};
  for (const auto &[x, colour] : wanted)
    EXPECT_EQ(colours.held(XGetPixel(image, x, x == 0 ? 0 : 1)), colour) << "x " << x;
  XDestroyImage(image);
}

INSTANTIATE_TEST_SUITE_P(
    Depth, Depths,
    ::testing::Values(
        DepthCase{8, {}, {0, 0, 0}, {65, 65, 65}, {130, 130, 130}, {195, 195, 195}, {203, 0, 0}},
        DepthCase{15, {}, {0, 0, 0}, {8, 8, 8}, {16, 16, 16}, {24, 24, 24}, {25, 0, 0}},
        DepthCase{16, {}, {0, 0, 0}, {8, 16, 8}, {16, 32, 16}, {24, 48, 24}, {25, 0, 0}},
        DepthCase{24, {}, {0, 0, 0}, {65, 65, 65}, {130, 130, 130}, {195, 195, 195}, {203, 0, 0}},
        DepthCase{
            30, {}, {0, 0, 0}, {261, 261, 261}, {522, 522, 522}, {782, 782, 782}, {814, 0, 0}},
        DepthCase{24,
                  {"-extension", "MIT-SHM"},
                  {0, 0, 0},
                  {65, 65, 65},
                  {130, 130, 130},
                  {195, 195, 195},
                  {203, 0, 0}}),
    [](const auto &info) {
      std::string name = "d"; // appended: GCC 12 at -O3 warns (-Wrestrict) on "d" + std::string
      name += std::to_string(info.param.depth);
      return name += info.param.options.empty() ? "" : "_noshm";
    });

// A signal at any moment of start-up, from before the library starts to after the first
// frame, ends the viewer by that signal: never an abort, a crash or a hang.
TEST(Signals, AtAnyMomentOfStartUp) {
  XServer server(640, 480);
  ScratchDirectory scratch;
  const std::string image = scratch.write("image.bin", noise(5000));
  constexpr int starts = 40;
  std::vector<std::string> wrong;
  for (int i = 0; i < starts; ++i) {
    const int number = i % 2 == 0 ? SIGINT : SIGTERM;
    const auto after = std::chrono::microseconds(30000 * i / (starts - 1));
    Process viewer({TILEVIEW_PATH, image}, server.name());
    std::this_thread::sleep_for(after);
    kill(viewer.pid(), number);
    const auto status = viewer.wait_exit();
    if (status != 128 + number)
      wrong.push_back(std::string(strsignal(number)) + " after " + std::to_string(after.count()) +
                      " us: status " + (status ? std::to_string(*status) : "none") + ", " +
                      viewer.standard_error());
  }
  EXPECT_EQ(wrong, std::vector<std::string>{});
}

struct FreezeCase {
  int signal;
  bool before_window; // the server stops answering before the viewer connects
};

void PrintTo(const FreezeCase &c, std::ostream *out) {
  *out << strsignal(c.signal) << (c.before_window ? ", frozen before" : ", frozen after")
       << " the window";
}

class FrozenServer : public ::testing::TestWithParam<FreezeCase> {};

// With a server that no longer answers, the signal still ends the viewer by it, in 2 s.
TEST_P(FrozenServer, SignalEndsTheViewer) {
  const FreezeCase &c = GetParam();
  XServer server(640, 480);
  ScratchDirectory scratch;
  const Bytes bytes = noise(5000);
  if (c.before_window)
    server.freeze();
  ViewerRun run(server, scratch.write("image.bin", bytes));
  if (c.before_window)
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // well into XOpenDisplay
  else
    ASSERT_NO_FATAL_FAILURE(run.await_first_frame(bytes));
  server.freeze();
  kill(run.viewer.pid(), c.signal);
  EXPECT_EQ(run.viewer.wait_exit(std::chrono::seconds(2)), 128 + c.signal);
  server.thaw();
}

INSTANTIATE_TEST_SUITE_P(Freeze, FrozenServer,
                         ::testing::Values(FreezeCase{SIGINT, false}, FreezeCase{SIGTERM, false},
                                           FreezeCase{SIGINT, true}, FreezeCase{SIGTERM, true}),
                         [](const auto &info) {
                           return std::string(info.param.signal == SIGINT ? "int" : "term") +
                                  (info.param.before_window ? "_before" : "_after");
                         });

// A server that goes away ends the viewer with status 1 and one line of its own.
TEST(LostDisplay, OneLineAndStatusOne) {
  XServer server(640, 480);
  ScratchDirectory scratch;
  const Bytes bytes = noise(5000);
  ViewerRun run(server, scratch.write("image.bin", bytes));
  ASSERT_NO_FATAL_FAILURE(run.await_first_frame(bytes));
  server.kill_now();
  EXPECT_EQ(run.viewer.wait_exit(), 1);
  const std::string said = run.viewer.standard_error();
  const std::string want = "tileview: lost the display: ";
  EXPECT_EQ(said.substr(0, want.size()), want) << said;
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  EXPECT_EQ(said.back(), '\n') << said;
}

// A DISPLAY that holds control bytes is written escaped in the message about it, so that it
// can neither break the line nor send the terminal a command. "unix/HOST:N" is the local
// socket of display N whatever HOST is.
TEST(DisplayName, EscapedInMessages) {
  const std::string host = "unix/\033[2J\n";
  const std::string escaped = "unix/\\033[2J\\n";
  ScratchDirectory scratch;
  const Bytes bytes = noise(5000);
  const std::string image = scratch.write("image.bin", bytes);

  Process absent({TILEVIEW_PATH, image}, host + ":4242");
  EXPECT_EQ(absent.wait_exit(), 1);
  EXPECT_EQ(absent.standard_error(), "tileview: cannot set up the display: cannot open the X "
                                     "display '" +
                                         escaped + ":4242'\n");

  XServer server(640, 480);
  ViewerRun run(server, image, host + server.name());
  ASSERT_NO_FATAL_FAILURE(run.await_first_frame(bytes));
  server.kill_now();
  EXPECT_EQ(run.viewer.wait_exit(), 1);
  EXPECT_EQ(run.viewer.standard_error(), "tileview: lost the display: the connection to " +
                                             escaped + server.name() + " broke\n");
}

// The viewer's window, its first frame shown, destroyed by another client (the test's).
class WindowGone : public ::testing::TestWithParam<std::vector<std::string>> {
protected:
  WindowGone() : server(640, 480, 24, GetParam()), run(server, scratch.write("image.bin", bytes)) {}
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(run.await_first_frame(bytes));
    XDestroyWindow(server.connection(), run.window.id);
    XSync(server.connection(), False);
  }

  XServer server;
  ScratchDirectory scratch;
  const Bytes bytes = noise(5000);
  ViewerRun run;
};

// The next frame (here the redraw of a changed file) ends the viewer with status 1 and one
// line, never a viewer that waits for good.
TEST_P(WindowGone, NextFrameEndsTheViewer) {
  scratch.write("image.bin", noise(6000));
  EXPECT_EQ(run.viewer.wait_exit(), 1) << describe_exit(run.viewer);
  EXPECT_EQ(run.viewer.standard_error(),
            "tileview: X error: BadDrawable (invalid Pixmap or Window parameter)\n");
}

// A signal still ends the viewer by the signal.
TEST_P(WindowGone, SignalStillEndsByIt) {
  kill(run.viewer.pid(), SIGTERM);
  EXPECT_EQ(run.viewer.wait_exit(), 128 + SIGTERM) << describe_exit(run.viewer);
}

INSTANTIATE_TEST_SUITE_P(Puts, WindowGone,
                         ::testing::Values(std::vector<std::string>{},
                                           std::vector<std::string>{"-extension", "MIT-SHM"}),
                         [](const auto &info) { return info.param.empty() ? "shm" : "plain"; });

// The System V segments this process has mapped.
int shared_segments() {
  std::ifstream maps("/proc/self/maps");
  int count = 0;
  for (std::string line; std::getline(maps, line);)
    count += line.find("/SYSV") != std::string::npos;
  return count;
}

// Opening the window again, on another display, first lets go of the window, the shared
// image and the connection that were open.
TEST(OpenWindow, AgainLetsGoOfTheFirst) {
  XServer first(640, 480), second(640, 480);
  std::string error;
  setenv("DISPLAY", first.name().c_str(), 1);
  ASSERT_TRUE(open_window("first", error)) << error;
  ASSERT_EQ(shared_segments(), 2); // the two images that frames go into in turn
  setenv("DISPLAY", second.name().c_str(), 1);
  ASSERT_TRUE(open_window("second", error)) << error;
  EXPECT_EQ(shared_segments(), 2);
  EXPECT_TRUE(wait_until_no_window(first.connection())) << "the first window is left";
}

// The MIT-SHM segments are marked for removal while the viewer runs, so they go with the
// process even when that is killed outright.
TEST(SharedImage, GoesWithTheProcessHoweverItEnds) {
  XServer server(640, 480);
  ScratchDirectory scratch;
  const Bytes bytes = noise(5000);
  ViewerRun run(server, scratch.write("image.bin", bytes));
  ASSERT_NO_FATAL_FAILURE(run.await_first_frame(bytes));
  std::vector<int> segments;
  std::ifstream maps("/proc/" + std::to_string(run.viewer.pid()) + "/maps");
  for (std::string line; std::getline(maps, line);)
    if (line.find("/SYSV") != std::string::npos) {
      EXPECT_TRUE(line.ends_with("(deleted)")) << line;
      std::istringstream fields(line);
      std::string range, mode, offset, device;
      int id = -1; // the inode of a System V segment is its id
      fields >> range >> mode >> offset >> device >> id;
      segments.push_back(id);
    }
  ASSERT_EQ(segments.size(), 2u) << "two shared images, written in turn";
  kill(run.viewer.pid(), SIGKILL);
  EXPECT_EQ(run.viewer.wait_exit(), 128 + SIGKILL);
  const auto until = Clock::now() + deadline;
  shmid_ds status{};
  for (const int segment : segments) {
    while (shmctl(segment, IPC_STAT, &status) == 0 && Clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_NE(shmctl(segment, IPC_STAT, &status), 0) << "segment " << segment << " is left";
  }
}

struct TitleCase {
  const char *what;
  std::string file;   // the image's name, as bytes
  std::string shown;  // _NET_WM_NAME's part for it, valid UTF-8
  std::string latin1; // WM_NAME's part for it
};

// The name in _NET_WM_NAME as valid UTF-8: a byte that starts no character is U+FFFD, a
// control byte escaped as messages show it; in Latin-1 in the old WM_NAME, where a character
// beyond Latin-1 becomes '?'.
TEST(Title, NameAsUtf8AndInLatin1) {
  const TitleCase cases[] = {
      {"UTF-8", "café-ü.bin", "café-ü.bin", "caf\xe9-\xfc.bin"},
      {"a Latin-1 name",
       "\xc3"
       "a.bin",
       "\xef\xbf\xbd"
       "a.bin",
       "?a.bin"},
      {"a lone lead byte before a pair", "\xc2\xc3\xa9.bin", "\xef\xbf\xbd\xc3\xa9.bin",
       "?\xe9.bin"},
      {"bytes of no character", "bad\xff\xfe.bin", "bad\xef\xbf\xbd\xef\xbf\xbd.bin", "bad??.bin"},
      {"a newline", "new\nline.bin", "new\\nline.bin", "new\\nline.bin"},
      {"a C1 control", "csi\xc2\x9b.bin", "csi\\302\\233.bin", "csi\\302\\233.bin"},
  };
  XServer server(640, 480);
  ScratchDirectory scratch;
  const Bytes bytes = noise(5000);
  for (const TitleCase &c : cases) {
    ViewerRun run(server, scratch.write(c.file, bytes));
    ASSERT_NO_FATAL_FAILURE(run.await_first_frame(bytes)) << c.what;
    EXPECT_EQ(window_title(server.connection(), run.window), "tileview - " + c.shown + " - 21x35")
        << c.what;
    char *name = nullptr;
    ASSERT_TRUE(XFetchName(server.connection(), run.window.id, &name)) << c.what;
    EXPECT_EQ(std::string(name), "tileview - " + c.latin1 + " - 21x35") << c.what;
    XFree(name);
    press_key(server.connection(), run.window, XK_Escape);
    EXPECT_EQ(run.viewer.wait_exit(), 0) << c.what;
    ASSERT_TRUE(wait_until_no_window(server.connection())) << c.what;
  }
}

struct DesktopCase {
  int width, height, factor;
};

void PrintTo(const DesktopCase &c, std::ostream *out) {
  *out << "factor " << c.factor;
}

// One viewer on a desktop of the factor, its first frame shown.
class Input : public ::testing::TestWithParam<DesktopCase> {
protected:
  Input()
      : server(GetParam().width, GetParam().height),
        run(server, scratch.write("image.bin", bytes)) {}
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(run.await_first_frame(bytes)); }

  XServer server;
  ScratchDirectory scratch;
  const Bytes bytes = noise(30000);
  ViewerRun run;
};

// A key code with no symbols, now typing dead_acute.
unsigned map_dead_acute(Display *display) {
  const unsigned found = free_keycode(display);
  if (found == 0)
    return found;
  KeySym dead = XK_dead_acute;
  XChangeKeyboardMapping(display, static_cast<int>(found), 1, &dead, 1);
  XSync(display, False);
  return found;
}

// Without an input method a dead key is a key of its own, with no character: the next key
// acts as it would alone, and Escape still quits.
TEST_P(Input, DeadKeyHoldsNothingBack) {
  Display *display = server.connection();
  const unsigned dead = map_dead_acute(display);
  ASSERT_NE(dead, 0u) << "no free key code";

  const std::string typed = "nDe z";
  std::vector<int> keys;
  for (char c : typed)
    keys.insert(keys.end(), {0, c});
  const std::vector<Frame> frames = replay(bytes, keys);
  for (std::size_t i = 0; i < typed.size(); ++i) {
    press_keycode(display, run.window, dead);
    ASSERT_EQ(wait_for_frame(display, run.window, frames[2 * i + 1]), "") << "dead key " << i;
    type_char(display, run.window, typed[i]);
    ASSERT_EQ(wait_for_frame(display, run.window, frames[2 * i + 2]), "")
        << "'" << typed[i] << "' after the dead key";
  }
  press_keycode(display, run.window, dead);
  press_key(display, run.window, XK_Escape);
  EXPECT_EQ(run.viewer.wait_exit(), 0) << run.viewer.standard_error();
}

// Over a tile pixel the title names the byte that holds it; elsewhere it does not. A key
// that moves the page moves the byte too.
TEST_P(Input, TitleFollowsThePointer) {
  Display *display = server.connection();
  const int n = GetParam().factor;
  struct Step {
    const char *what;
    int x, y; // window pixel the pointer goes to
    char key; // then typed, or 0
    const char *title;
  };
  const Step steps[] = {
      {"second tile, first pixel", 10 * n, n, 0, "tileview - image.bin - 21x35 - 0x10"},
      {"its last pixel of row 7", 17 * n + n - 1, 8 * n + n - 1, 0,
       "tileview - image.bin - 21x35 - 0x1f"},
      {"the border", 0, 0, 0, "tileview - image.bin - 21x35"},
      {"a gap between tiles", 9 * n, 3 * n, 0, "tileview - image.bin - 21x35"},
      {"the first tile of row 2", n, 10 * n, 0, "tileview - image.bin - 21x35 - 0x230"},
      {"there, after n", n, 10 * n, 'n', "tileview - image.bin - 21x35 - 0x240"},
      {"there, after 2", n, 10 * n, '2', "tileview - image.bin - 20x35 - 0x240"},
      {"outside the window", 330 * n, 10 * n, 0, "tileview - image.bin - 20x35"},
  };
  for (const Step &step : steps) {
    move_pointer(display, run.window, step.x, step.y);
    if (step.key != 0)
      type_char(display, run.window, step.key);
    EXPECT_EQ(wait_for_title(display, run.window, step.title), step.title) << step.what;
  }
}

INSTANTIATE_TEST_SUITE_P(Factors, Input,
                         ::testing::Values(DesktopCase{640, 480, 1}, DesktopCase{1024, 768, 2}),
                         [](const auto &info) { return factor_name(info.param.factor); });

} // namespace
