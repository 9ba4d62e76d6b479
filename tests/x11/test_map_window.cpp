// The map beside the page in the real window on a private Xvfb: the column's pixels against a
// model of the map written here, clicks landing in phase and at the very top and bottom, a
// drag past the window's edge, the wheel against the keys it stands for, marks after a live
// redraw, an empty and a 3 GiB image, a stream that stalls, the worker's scheduling, and
// --no-map giving the window of before.
#include <gtest/gtest.h>

#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sched.h>
#include <sstream>
#include <unistd.h>

#include "classify.h"
#include "map_column.h"
#include "map_model.h"
#include "support.h"
#include "x_session.h"

namespace {

// A desktop of 1000 x 700 gives factor 2: the column is 32 x 400 window pixels.
constexpr int factor = 2, column_width = 16 * factor, column_height = 200 * factor;

// ---- The window

// The column as the window shows it: each pixel the MapColour it holds, or -1.
std::vector<int> read_column(Display *display, const ViewerWindow &window) {
  std::vector<int> column(column_width * column_height, -1);
  XImage *image = XGetImage(display, window.id, 320 * factor, 0, column_width, column_height,
                            AllPlanes, ZPixmap);
  if (image == nullptr)
    return column;
  WindowColours colours(display, window.id);
  for (int y = 0; y < column_height; ++y)
    for (int x = 0; x < column_width; ++x) {
      const HeldColour held = colours.held(XGetPixel(image, x, y));
      for (int k = 0; k < map_colour_count; ++k)
        if (colours.reduced(map_colours[k]) == held)
          column[y * column_width + x] = k;
    }
  XDestroyImage(image);
  return column;
}

// Polls the column until it shows `wanted`; empty then, else the first difference.
std::string wait_for_column(Display *display, const ViewerWindow &window,
                            const std::vector<int> &wanted) {
  const auto until = Clock::now() + deadline;
  for (;;) {
    const std::vector<int> shown = read_column(display, window);
    std::string difference;
    for (std::size_t i = 0; i < wanted.size() && difference.empty(); ++i)
      if (shown[i] != wanted[i])
        difference = "column x " + std::to_string(i % column_width) + ", y " +
                     std::to_string(i / column_width) + ": wanted " + std::to_string(wanted[i]) +
                     ", found " + std::to_string(shown[i]);
    if (difference.empty() || Clock::now() >= until)
      return difference;
  }
}

// Polls the window until it shows the page at `offset` over `bytes` as the model draws it: the
// tile area whole, and the status line as far as its text goes, since a shorter text leaves
// the end of a longer one there (as after keys); the status line alone unless `tiles_too`.
// Empty then, else the first difference.
std::string wait_for_view(Display *display, const ViewerWindow &window, const Bytes &bytes,
                          std::int32_t offset, bool tiles_too = true) {
  const Frame wanted = ModelScreen(bytes, offset).frame();
  const std::string text =
      std::to_string(offset) + " - " +
      std::to_string(static_cast<std::int32_t>(static_cast<std::uint32_t>(offset) + 11760u));
  const auto until = Clock::now() + deadline;
  for (;;) {
    const Frame shown = read_frame(display, window);
    std::string difference;
    for (int i = 0; i < 199 * 320 && difference.empty(); ++i) {
      const int x = i % 320, y = i / 320;
      if (y >= 190 && (y < 191 || x >= 8 * static_cast<int>(text.size())))
        continue;
      if (y < 190 && !tiles_too)
        continue;
      if (shown[i] != (wanted[i] == 255 ? 200 : wanted[i]))
        difference = "x " + std::to_string(x) + ", y " + std::to_string(y) + ": wanted " +
                     std::to_string(wanted[i]) + ", found " + std::to_string(shown[i]) +
                     " (offset " + std::to_string(offset) + ")";
    }
    if (difference.empty() || Clock::now() >= until)
      return difference;
  }
}

Bytes fixture() {
  return map_fixture(DEMO_PATH);
}

class MapWindow : public ::testing::Test {
protected:
  MapWindow() : server(1000, 700) {}

  void start(const std::string &path, std::vector<std::string> options = {}) {
    options.insert(options.begin(), TILEVIEW_PATH);
    options.push_back(path);
    viewer.emplace(options, server.name());
    ASSERT_NE(server.connection(), nullptr) << "Xvfb did not start";
    const auto found = wait_for_window(server.connection(), *viewer);
    ASSERT_TRUE(found) << "no window; stderr: " << viewer->standard_error();
    window = *found;
    ASSERT_EQ(window.factor, factor);
  }

  void start(const Bytes &bytes, std::vector<std::string> options = {}) {
    start(scratch.write("image.bin", bytes), std::move(options));
  }

  Display *display() const { return server.connection(); }

  void button(unsigned number, bool down) {
    XTestFakeButtonEvent(display(), number, down, CurrentTime);
    XSync(display(), False);
  }

  void click(int x, int y) {
    move_pointer(display(), window, x, y);
    button(1, true);
    button(1, false);
  }

  // One wheel step with the pointer over the page, Shift or Control held when given.
  void wheel(unsigned number, unsigned long modifier = 0) {
    move_pointer(display(), window, 100, 100);
    const KeyCode held = modifier != 0 ? XKeysymToKeycode(display(), modifier) : 0;
    if (held != 0)
      XTestFakeKeyEvent(display(), held, True, CurrentTime);
    button(number, true);
    button(number, false);
    if (held != 0)
      XTestFakeKeyEvent(display(), held, False, CurrentTime);
    XSync(display(), False);
  }

  XServer server;
  ScratchDirectory scratch;
  std::optional<Process> viewer;
  ViewerWindow window;
};

TEST_F(MapWindow, ColumnAndFrameAsTheModelsHaveThem) {
  const Bytes bytes = fixture();
  ASSERT_NO_FATAL_FAILURE(start(bytes));
  EXPECT_TRUE(window.map);
  EXPECT_EQ(wait_for_frame(display(), window, replay(bytes, {})[0]), "");
  EXPECT_EQ(wait_for_column(display(), window, model_column(bytes, 0, factor)), "");
  // The thumb follows the keys: three pages on.
  for (int i = 0; i < 3; ++i)
    type_char(display(), window, 'D');
  EXPECT_EQ(wait_for_column(display(), window, model_column(bytes, 3 * 11760, factor)), "");
}

// A key's column puts only the rows its thumb changed, but the two images the frames are
// written into in turn each hold the whole column up to date: an Expose before every key, back
// and forth, puts all of the image shown again, and the column stays the model's.
TEST_F(MapWindow, ThumbFollowsEachKeyBackAndForth) {
  const Bytes bytes = fixture();
  ASSERT_NO_FATAL_FAILURE(start(bytes));
  const struct {
    char key;
    std::int32_t offset;
  } steps[] = {{'D', 11760}, {'D', 23520}, {'U', 11760},  {'d', 12320}, {'D', 24080},
               {'U', 12320}, {'U', 560},   {'U', -11200}, {'D', 560}};
  for (const auto &step : steps) {
    XClearArea(display(), window.id, 0, 0, 0, 0, True); // an Expose, handled before the key
    type_char(display(), window, step.key);
    EXPECT_EQ(wait_for_view(display(), window, bytes, step.offset, false), "");
    EXPECT_EQ(wait_for_column(display(), window, model_column(bytes, step.offset, factor)), "")
        << "after '" << step.key << "' to " << step.offset;
  }
}

TEST_F(MapWindow, ClicksLandInPhaseAndAtBothEnds) {
  const Bytes bytes = fixture();
  ASSERT_NO_FATAL_FAILURE(start(bytes));
  ASSERT_EQ(wait_for_column(display(), window, model_column(bytes, 0, factor)), "");
  int tiles_row = -1, phase_seen = 0;
  for (int row = 0; row < column_height && tiles_row < 0; ++row)
    if (const std::int32_t target = expected_target(bytes, row, factor); target % 1024 != 0) {
      tiles_row = row;
      phase_seen = target % 16;
    }
  ASSERT_GE(tiles_row, 0) << "no tile art out of phase in the fixture";
  struct Case {
    int row;
    const char *what;
  };
  for (const Case &c : {Case{tiles_row, "tile art"}, Case{column_height - 1, "bottom pixel"},
                        Case{0, "top pixel"}, Case{column_height / 2, "middle"}}) {
    click(320 * factor + column_width / 2, c.row);
    const std::int32_t target = expected_target(bytes, c.row, factor);
    ASSERT_EQ(wait_for_view(display(), window, bytes, target), "")
        << c.what << ", row " << c.row << ", to " << target;
  }
  EXPECT_NE(phase_seen, 0);
}

TEST_F(MapWindow, DragPastTheWindowsEdges) {
  const Bytes bytes = fixture();
  ASSERT_NO_FATAL_FAILURE(start(bytes));
  ASSERT_EQ(wait_for_column(display(), window, model_column(bytes, 0, factor)), "");
  move_pointer(display(), window, 320 * factor + 5, column_height / 3);
  button(1, true);
  for (const auto &[y, row] : {std::pair{column_height + 150, column_height - 1}, std::pair{-80, 0},
                               std::pair{column_height / 4, column_height / 4}}) {
    move_pointer(display(), window, 320 * factor + 400, y); // outside the window across too
    const std::int32_t target = expected_target(bytes, row, factor);
    ASSERT_EQ(wait_for_view(display(), window, bytes, target), "") << "dragged to y " << y;
  }
  button(1, false);
  move_pointer(display(), window, 320 * factor + 5, 10); // no button: no move
  type_char(display(), window, 'n');
  EXPECT_EQ(wait_for_view(display(), window, bytes,
                          expected_target(bytes, column_height / 4, factor) + 16),
            "");
}

TEST_F(MapWindow, WheelStepsAsTheKeys) {
  const Bytes bytes = noise(200000);
  ASSERT_NO_FATAL_FAILURE(start(bytes, {"--offset=50000"}));
  ModelScreen model(bytes, 50000);
  ASSERT_EQ(wait_for_frame(display(), window, model.frame()), "");
  struct Step {
    unsigned button;
    unsigned long modifier;
    int key;
  };
  const Step steps[] = {{5, 0, 'd'},
                        {5, 0, 'd'},
                        {4, 0, 'u'},
                        {5, XK_Shift_L, ' '},
                        {4, XK_Shift_L, 'z'},
                        {4, XK_Shift_L, 'z'},
                        {5, XK_Control_L, 'D'},
                        {4, XK_Control_L, 'U'},
                        {4, XK_Control_L, 'U'}};
  for (const Step &step : steps) {
    wheel(step.button, step.modifier);
    model.press(step.key);
    ASSERT_EQ(wait_for_frame(display(), window, model.frame()), "")
        << "button " << step.button << " as '" << static_cast<char>(step.key) << "'";
  }
}

TEST_F(MapWindow, ChangedSpansMarkedUntilTheNextKey) {
  Bytes bytes = fixture();
  const std::string path = scratch.write("image.bin", bytes);
  ASSERT_NO_FATAL_FAILURE(start(path));
  ASSERT_EQ(wait_for_column(display(), window, model_column(bytes, 0, factor)), "");
  // A build rewrites 100 bytes in place in the middle of the file.
  const std::int64_t at = static_cast<std::int64_t>(bytes.size()) / 2;
  rewrite_in_place(path, bytes, at, 100, 0x5A);
  std::vector<int> marked = model_column(bytes, 0, factor);
  mark_changed(marked, bytes, at, 100, factor);
  EXPECT_EQ(wait_for_column(display(), window, marked), "");
  type_char(display(), window, 'n');
  ModelScreen model(bytes);
  model.press('n');
  EXPECT_EQ(wait_for_frame(display(), window, model.frame()), "");
  EXPECT_EQ(wait_for_column(display(), window, model_column(bytes, 16, factor)), "");
}

TEST_F(MapWindow, EmptyAndOneByteImages) {
  ASSERT_NO_FATAL_FAILURE(start(Bytes{}));
  EXPECT_EQ(wait_for_column(display(), window, model_column(Bytes{}, 0, factor)), "");
  click(320 * factor + 10, column_height - 1); // a map of nothing: the view stays
  type_char(display(), window, 'n');
  ModelScreen empty(Bytes{});
  empty.press('n');
  EXPECT_EQ(wait_for_frame(display(), window, empty.frame()), "");
  press_key(display(), window, XK_Escape);
  ASSERT_EQ(viewer->wait_exit(), 0);

  const Bytes one{0x41};
  ASSERT_NO_FATAL_FAILURE(start(one));
  EXPECT_EQ(wait_for_column(display(), window, model_column(one, 0, factor)), "");
  type_char(display(), window, 'D');
  // The page moved first, so that the click is seen to bring it back; the status line then
  // keeps the longer text's tail, which wait_for_view leaves out.
  ASSERT_EQ(wait_for_view(display(), window, one, 11760), "");
  click(320 * factor + 10, column_height - 1);
  EXPECT_EQ(wait_for_view(display(), window, one, 0), "");
}

// A 3 GiB sparse file: the map shows all of it; a click past the last offset a view reaches
// goes to that offset and says nothing.
TEST_F(MapWindow, ThreeGiBImage) {
  const std::string path = scratch.path() + "/large.bin";
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, 3LL << 30), 0);
  close(fd);
  ASSERT_NO_FATAL_FAILURE(start(path));
  // Zeros: each block is blank, so a click goes to its first byte, or to 0x7fffffff past it.
  const auto block_at = [](int row) {
    return std::min<std::int64_t>(row * (3LL << 30) / column_height / 1024 * 1024, 0x7fffffff);
  };
  for (int row : {column_height - 1, column_height * 2 / 3 + 1, column_height / 3, 0,
                  column_height * 2 / 3 - 1}) {
    click(320 * factor + 10, row);
    const auto offset = static_cast<std::int32_t>(block_at(row));
    EXPECT_EQ(wait_for_view(display(), window, Bytes{}, offset, false), "") << "row " << row;
  }
  press_key(display(), window, XK_Escape);
  ASSERT_EQ(viewer->wait_exit(), 0);
  EXPECT_EQ(viewer->standard_error(), "");
}

// A pipe that sends half the image and stalls: the map is that of the bytes so far; once the
// rest comes, of them all.
TEST_F(MapWindow, StreamThatStallsHalfway) {
  const Bytes bytes = fixture();
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  viewer.emplace(std::vector<std::string>{TILEVIEW_PATH, "/dev/stdin"}, server.name(), ".", fds[0]);
  const auto found = wait_for_window(display(), *viewer);
  ASSERT_TRUE(found) << viewer->standard_error();
  window = *found;
  const std::size_t half = bytes.size() / 2 + 100;
  const auto send = [&](std::size_t from, std::size_t to) {
    const std::string part(bytes.begin() + from, bytes.begin() + to);
    for (std::size_t done = 0; done < part.size();) {
      const ssize_t wrote = write(fds[1], part.data() + done, part.size() - done);
      ASSERT_GT(wrote, 0);
      done += static_cast<std::size_t>(wrote);
    }
  };
  send(0, half);
  const Bytes first(bytes.begin(), bytes.begin() + half);
  EXPECT_EQ(wait_for_column(display(), window, model_column(first, 0, factor)), "") << "half sent";
  send(half, bytes.size());
  close(fds[1]);
  EXPECT_EQ(wait_for_column(display(), window, model_column(bytes, 0, factor)), "") << "all sent";
}

#ifdef __linux__
// Each thread of `pid`: its id, scheduling policy and nice value, from /proc.
struct ThreadPolicy {
  pid_t id;
  int policy, nice;
};
std::vector<ThreadPolicy> thread_policies(pid_t pid) {
  std::vector<ThreadPolicy> threads;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task/";
  for (const auto &entry : std::filesystem::directory_iterator(tasks)) {
    std::ifstream in(entry.path() / "stat");
    const std::string stat(std::istreambuf_iterator<char>(in), {});
    std::istringstream fields(stat.substr(stat.rfind(')') + 2)); // from field 3, the state
    std::vector<std::string> field(std::istream_iterator<std::string>(fields), {});
    if (field.size() > 38)
      threads.push_back({std::stoi(entry.path().filename()), std::stoi(field[38]),
                         std::stoi(field[16])}); // fields 41 and 19
  }
  return threads;
}

// The loop's thread keeps the policy it started with; the map's worker runs in SCHED_IDLE, so
// that the loop, Xvfb and the user's other programs take its core the moment they wake.
TEST_F(MapWindow, WorkerRunsOnlyWhereNothingElseWould) {
  ASSERT_NO_FATAL_FAILURE(start(fixture()));
  EXPECT_EQ(wait_for_column(display(), window, model_column(fixture(), 0, factor)), "");
  const std::vector<ThreadPolicy> threads = thread_policies(viewer->pid());
  ASSERT_EQ(threads.size(), 2u);
  for (const ThreadPolicy &thread : threads) {
    const bool loop = thread.id == viewer->pid();
    EXPECT_EQ(thread.policy, loop ? SCHED_OTHER : SCHED_IDLE) << "thread " << thread.id;
    EXPECT_EQ(thread.nice, 0) << "thread " << thread.id;
  }
}
#endif

TEST_F(MapWindow, NoMapIsThePlainWindow) {
  const Bytes bytes = noise(30000);
  ASSERT_NO_FATAL_FAILURE(start(bytes, {"--no-map"}));
  EXPECT_FALSE(window.map);
  XWindowAttributes attributes;
  XGetWindowAttributes(display(), window.id, &attributes);
  EXPECT_EQ(attributes.width, 320 * factor);
  EXPECT_EQ(attributes.height, 200 * factor);
  EXPECT_EQ(type_and_follow(display(), window, "nD", replay(bytes, codes_of("nD"))), "");
  wheel(5); // the wheel still steps
  ModelScreen model(bytes);
  for (char key : std::string("nDd"))
    model.press(key);
  EXPECT_EQ(wait_for_frame(display(), window, model.frame()), "");
}

} // namespace
