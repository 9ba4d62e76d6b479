// The Windows build, tileview.exe, run under Wine on a private Xvfb: real key events in, the
// window's client area read back and held against the model pixel for pixel; its --png files
// and its command line held against the Linux build's. Start with UnderWine.
#include <gtest/gtest.h>

#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <pwd.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "image.h"
#include "map_column.h"
#include "map_model.h"
#include "options.h"
#include "png_reader.h"
#include "quoting.h"
#include "support.h"
#include "x_session.h"

namespace {

// What every Wine run of these tests needs, whatever the caller's shell has or lacks: Wine
// turns Unix file names into Windows ones through the locale's character set, and the tests
// name their files in UTF-8; Wine's own debugging messages stay out of standard error.
class WineEnvironment : public ::testing::Environment {
public:
  void SetUp() override {
    setenv("LC_ALL", "C.UTF-8", 1);
    setenv("WINEDEBUG", "-all", 1);
    // The installer's Start-menu entry stays in the prefix: none is made on the build host.
    setenv("WINEDLLOVERRIDES", "winemenubuilder.exe=d", 1);
  }
};
const auto *const wine_environment = ::testing::AddGlobalTestEnvironment(new WineEnvironment);

// The name Windows programs under Wine give a file of the Linux file system.
std::string windows_path(const std::string &path) {
  std::string wine = "Z:" + path;
  std::replace(wine.begin(), wine.end(), '/', '\\');
  return wine;
}

// Text that a Windows program writes to a file: every line ends in CR LF.
std::string crlf(const std::string &text) {
  std::string out;
  for (char c : text)
    out += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return out;
}

// The title as the window manager would show it: _NET_WM_NAME, UTF-8.
std::string utf8_title(Display *display, const ViewerWindow &window) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char *data = nullptr;
  const Atom name = XInternAtom(display, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  if (XGetWindowProperty(display, window.id, name, 0, 1024, False, utf8, &type, &format, &count,
                         &after, &data) != Success ||
      data == nullptr)
    return "";
  const std::string title(reinterpret_cast<char *>(data), count);
  XFree(data);
  return title;
}

// Wine draws the frame and title bar of a window itself when no window manager runs: the
// viewer's X window is the top-level one named "tileview - ..." that holds 320 N x 200 N, or
// (320 + 16) N x 200 N with the map, with a border of equal width on the left, right and
// bottom, a few pixels wide.
std::optional<ViewerWindow> find_wine_window(Display *display) {
  return find_top_level(display, [display](Window id, const XWindowAttributes &attributes) {
    if (attributes.width < 320)
      return std::optional<ViewerWindow>();
    const int map_width = 320 + map_column_logical_width;
    const int map_factor = attributes.width / map_width;
    const bool map = map_factor >= 1 && attributes.width - map_width * map_factor <= 32;
    ViewerWindow window{id, map ? map_factor : attributes.width / 320};
    window.map = map;
    window.x = (attributes.width - (map ? map_width : 320) * window.factor) / 2;
    window.y = attributes.height - 200 * window.factor - window.x;
    return utf8_title(display, window).starts_with("tileview - ") && window.y > 0
               ? std::optional<ViewerWindow>(window)
               : std::nullopt;
  });
}

// The viewer's window once it shows, while `process` runs, within the deadline.
std::optional<ViewerWindow> wait_for_wine_window(Display *display, Process &process) {
  const auto until = Clock::now() + deadline;
  std::optional<ViewerWindow> found;
  while (!(found = find_wine_window(display)) && process.running() && Clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return found;
}

// Ends every Wine process of the prefix, and its wineserver, with the test: Wine's desktop
// process keeps the display it started on, and each test has a server of its own.
struct WineEnd {
  // A wineserver the test before let end may still be going: a program started meanwhile can
  // fail at once, with nothing said.
  WineEnd() { std::system("wineserver -w >/dev/null 2>&1"); }
  WineEnd(const WineEnd &) = delete;
  WineEnd &operator=(const WineEnd &) = delete;
  ~WineEnd() { std::system("wineserver -k >/dev/null 2>&1; wineserver -w >/dev/null 2>&1"); }
};

struct Desktop {
  int width, height, factor;
};

// The cross-built helper beside tileview.exe (wine_helper.cpp) with its command and arguments.
std::vector<std::string> helper(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), {"wine", WINE_HELPER_EXE});
  return arguments;
}

// The first top-level window whose title is `title`, with no frame of Wine's own to find.
std::optional<ViewerWindow> titled_window(Display *display, const std::string &title,
                                          Process &owner) {
  const auto until = Clock::now() + deadline;
  while (owner.running() && Clock::now() < until) {
    if (auto found = find_top_level(display, [&](Window id, const XWindowAttributes &) {
          const ViewerWindow window{id, 1};
          return utf8_title(display, window) == title ? std::optional(window) : std::nullopt;
        }))
      return found;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return std::nullopt;
}

// Keys go to the window under the pointer when no window manager runs.
void point_at(Display *display, Window id) {
  XWindowAttributes attributes{};
  XGetWindowAttributes(display, id, &attributes);
  XTestFakeMotionEvent(display, -1, attributes.x + attributes.width / 2,
                       attributes.y + attributes.height / 2, CurrentTime);
  XSync(display, False);
}

void PrintTo(const Desktop &desktop, std::ostream *out) {
  *out << desktop.width << "x" << desktop.height << " desktop, factor " << desktop.factor;
}

class UnderWine : public ::testing::TestWithParam<Desktop> {
protected:
  UnderWine() : server(GetParam().width, GetParam().height) {}

  void start(const std::string &file) {
    viewer.emplace(std::vector<std::string>{"wine", TILEVIEW_EXE, windows_path(file)},
                   server.name(), scratch.path());
    ASSERT_NE(server.connection(), nullptr) << "Xvfb did not start";
    const std::optional<ViewerWindow> found = wait_for_wine_window(server.connection(), *viewer);
    ASSERT_TRUE(found) << "no window on " << server.name() << "; the viewer "
                       << (viewer->running() ? "still runs"
                                             : "ended with " + std::to_string(*viewer->wait_exit()))
                       << "; its stderr: " << viewer->standard_error();
    window = *found;
    ASSERT_EQ(window.factor, GetParam().factor);
    // With no window manager, keys go to the window under the pointer.
    XTestFakeMotionEvent(server.connection(), -1, window.x + 8, window.y + 8, CurrentTime);
    XSync(server.connection(), False);
  }

  // Types `typed` and checks the frame after every key.
  void check_keys(const Bytes &bytes, const std::string &typed) {
    EXPECT_EQ(type_and_follow(server.connection(), window, typed, replay(bytes, codes_of(typed))),
              "");
  }

  void expect_clean_exit() {
    ASSERT_EQ(viewer->wait_exit(), 0) << viewer->standard_error();
    EXPECT_EQ(viewer->standard_error(), "");
  }

  XServer server;
  ScratchDirectory scratch;
  std::optional<Process> viewer;
  ViewerWindow window;
  WineEnd wine;
};

struct KeyRun {
  const char *what;
  int size; // of the image
  const char *typed;
};

// Every frame on the way matches the model, and Escape then ends with status 0.
TEST_P(UnderWine, KeyRunsMatchTheModel) {
  const KeyRun runs[] = {
      {"moves", 30000, "nn z  dDUummz"},
      {"grid and pitch", 20000, "224l4n13ll"},
      {"end of the image", 1000, "Dz uUU"},
  };
  for (const KeyRun &run : runs) {
    SCOPED_TRACE(run.what);
    const Bytes bytes = noise(run.size);
    ASSERT_NO_FATAL_FAILURE(start(scratch.write("image.bin", bytes)));
    ASSERT_NO_FATAL_FAILURE(check_keys(bytes, run.typed));
    press_key(server.connection(), window, XK_Escape);
    ASSERT_NO_FATAL_FAILURE(expect_clean_exit());
  }
}

// Keys typed faster than pages draw wait in the window's queue and are all applied in order;
// keys that type no character (F1, Left) change nothing.
TEST_P(UnderWine, SixtyKeysAtOnce) {
  const Bytes bytes = noise(40000);
  std::string typed;
  for (int i = 0; i < 60; ++i)
    typed += "nD z2l4u3m1d"[i % 12];
  ASSERT_NO_FATAL_FAILURE(start(scratch.write("image.bin", bytes)));
  ASSERT_EQ(wait_for_frame(server.connection(), window, replay(bytes, codes_of(""))[0]), "");
  for (std::size_t i = 0; i < typed.size(); ++i) {
    type_char(server.connection(), window, typed[i]);
    if (i % 20 == 0)
      press_key(server.connection(), window, i % 40 == 0 ? XK_F1 : XK_Left);
  }
  EXPECT_EQ(wait_for_frame(server.connection(), window, replay(bytes, codes_of(typed)).back()), "");
}

// A character beyond Latin-1 is no command: neither \u011B, whose low byte is Escape, nor
// \u0434, whose low byte is '4'. They take the keys of q and w before Wine reads the key map,
// which gives a key outside the main block no virtual key and so no character at all.
TEST_P(UnderWine, CharactersBeyondLatin1AreNoCommand) {
  Display *display = server.connection();
  const unsigned e_caron = XKeysymToKeycode(display, XK_q), de = XKeysymToKeycode(display, XK_w);
  for (auto [code, typed] : {std::pair{e_caron, XK_ecaron}, std::pair{de, XK_Cyrillic_de}}) {
    KeySym symbol = typed;
    XChangeKeyboardMapping(display, code, 1, &symbol, 1);
  }
  XSync(display, False);
  const Bytes bytes = noise(20000);
  ASSERT_NO_FATAL_FAILURE(start(scratch.write("image.bin", bytes)));
  ASSERT_EQ(wait_for_frame(display, window, replay(bytes, codes_of(""))[0]), "");
  for (const unsigned key : {e_caron, de, e_caron, de})
    press_keycode(display, window, key);
  type_char(display, window, 'n');
  EXPECT_EQ(wait_for_frame(display, window, replay(bytes, codes_of("n")).back()), "");
  EXPECT_TRUE(viewer->running()) << viewer->standard_error();
}

// A name outside the ANSI code page opens through the wide calls and titles the window.
TEST_P(UnderWine, WideFileNameAndTitle) {
  const Bytes bytes = noise(5000);
  const std::string name = "grafik-\xC3\xA4-\xE2\x82\xAC-\xE6\xBC\xA2.bin"; // ä € 漢
  ASSERT_NO_FATAL_FAILURE(start(scratch.write(name, bytes)));
  ASSERT_EQ(wait_for_frame(server.connection(), window, replay(bytes, codes_of(""))[0]), "");
  EXPECT_TRUE(
      utf8_title(server.connection(), window).starts_with("tileview - " + name + " - 21x35"))
      << utf8_title(server.connection(), window);
}

// A pipe (a Linux FIFO, which Wine opens as one) is read whole at start-up, then moved
// through, backwards too, like a file of those bytes.
TEST_P(UnderWine, ImageFromAPipe) {
  const Bytes bytes = noise(25000);
  const std::string fifo = scratch.path() + "/stream";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string written(bytes.begin(), bytes.end());
  std::thread writer([&] { // opening blocks until the viewer opens the other end
    std::ofstream(fifo, std::ios::binary) << written;
  });
  start(fifo);
  // A viewer that never came that far leaves the writer to an opening of our own.
  const int unblock = HasFatalFailure() ? open(fifo.c_str(), O_RDONLY | O_NONBLOCK) : -1;
  writer.join();
  if (unblock >= 0)
    close(unblock);
  ASSERT_FALSE(HasFatalFailure());
  check_keys(bytes, "DUd z");
  // The map read the stream's copy through a handle of its own, with nothing to say.
  press_key(server.connection(), window, XK_Escape);
  expect_clean_exit();
}

// The file is not held open between pages: replaced by a Windows program (which Wine refuses
// while another process holds the file open, whatever its sharing), renamed over, deleted and
// written anew from the outside, it shows what is there at the next key.
TEST_P(UnderWine, RebuiltFileShowsAtTheNextKey) {
  const Bytes first = noise(20000), second(20000, 0x1B), third(20000, 0xE4);
  const std::string path = scratch.write("image.bin", first);
  ASSERT_NO_FATAL_FAILURE(start(path));
  ASSERT_EQ(wait_for_frame(server.connection(), window, replay(first, codes_of(""))[0]), "");

  Process move({"wine", "cmd", "/c", "move", "/y", windows_path(scratch.write("new.bin", second)),
                windows_path(path)},
               "", scratch.path());
  ASSERT_EQ(move.wait_exit(), 0) << move.standard_output() << move.standard_error();
  type_char(server.connection(), window, 'x'); // no command: the same page, read again
  ASSERT_EQ(wait_for_frame(server.connection(), window, replay(second, codes_of("x")).back()), "")
      << "after the move";

  ASSERT_EQ(std::rename(scratch.write("newer.bin", third).c_str(), path.c_str()), 0);
  type_char(server.connection(), window, 'x');
  ASSERT_EQ(wait_for_frame(server.connection(), window, replay(third, codes_of("x")).back()), "")
      << "after the rename";

  ASSERT_EQ(std::remove(path.c_str()), 0);
  type_char(server.connection(), window, 'x');
  ASSERT_EQ(wait_for_frame(server.connection(), window, replay({}, codes_of("x")).back()), "")
      << "after the delete";

  scratch.write("image.bin", first);
  type_char(server.connection(), window, 'n');
  ASSERT_EQ(wait_for_frame(server.connection(), window, replay(first, codes_of("n")).back()), "")
      << "after writing it anew";
}

// A file rewritten while it is shown redraws by itself, once the writes have settled.
TEST_P(UnderWine, RebuiltFileRedrawsWithoutAKey) {
  const Bytes first = noise(20000), second(20000, 0x6C);
  const std::string path = scratch.write("image.bin", first);
  ASSERT_NO_FATAL_FAILURE(start(path));
  ASSERT_EQ(wait_for_frame(server.connection(), window, replay(first, codes_of(""))[0]), "");
  scratch.write("image.bin", second);
  ASSERT_EQ(wait_for_frame(server.connection(), window, replay(second, codes_of(""))[0]), "");
}

// A clean rebuild: the image's directory removed and made again, the file written anew, then
// written again in place; each redraws by itself.
TEST_P(UnderWine, DirectoryRemovedAndMadeAgainRedraws) {
  const Bytes first = noise(20000), second(20000, 0x6C), third(20000, 0x93);
  const std::string directory = scratch.path() + "/build", path = directory + "/image.bin";
  ASSERT_EQ(mkdir(directory.c_str(), 0700), 0);
  scratch.write("build/image.bin", first);
  ASSERT_NO_FATAL_FAILURE(start(path));
  ASSERT_EQ(wait_for_frame(server.connection(), window, replay(first, codes_of(""))[0]), "");
  ASSERT_EQ(std::system(("rm -rf '" + directory + "'").c_str()), 0);
  ASSERT_EQ(mkdir(directory.c_str(), 0700), 0);
  scratch.write("build/image.bin", second);
  ASSERT_EQ(wait_for_frame(server.connection(), window, replay(second, codes_of(""))[0]), "")
      << "after the rebuild";
  scratch.write("build/image.bin", third);
  ASSERT_EQ(wait_for_frame(server.connection(), window, replay(third, codes_of(""))[0]), "")
      << "written again in place";
}

// A symbolic link (made on the Unix side, which Wine follows): its target rebuilt by
// write-and-rename in the target's own directory, apart from the link's, redraws by itself,
// as Wine's change notification on the link's directory reports it.
TEST_P(UnderWine, SymbolicLinkTargetRebuiltRedraws) {
  const Bytes first = noise(20000), second(20000, 0x6C);
  const ScratchDirectory targets; // apart from the link's, so that no change there shows here
  const std::string target = targets.write("rom.bin", first);
  const std::string link = scratch.path() + "/link.bin";
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  ASSERT_NO_FATAL_FAILURE(start(link));
  ASSERT_EQ(wait_for_frame(server.connection(), window, replay(first, codes_of(""))[0]), "");
  ASSERT_EQ(std::rename(targets.write("rom.new", second).c_str(), target.c_str()), 0);
  ASSERT_EQ(wait_for_frame(server.connection(), window, replay(second, codes_of(""))[0]), "")
      << "after the target was rebuilt";
}

// The title names the byte under the pointer, in logical pixels, and drops it when the pointer
// leaves the window.
TEST_P(UnderWine, PointerNamesTheByteUnderIt) {
  const Bytes bytes = noise(5000);
  ASSERT_NO_FATAL_FAILURE(start(scratch.write("image.bin", bytes)));
  const int n = window.factor;
  const auto title_becomes = [&](const std::string &wanted) {
    const auto until = Clock::now() + deadline;
    while (utf8_title(server.connection(), window) != wanted && Clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return utf8_title(server.connection(), window);
  };
  struct Spot {
    int x, y; // logical
    std::string title;
  };
  const Spot spots[] = {
      {1, 1, "tileview - image.bin - 21x35 - 0x0"},     // the first pixel of the first tile
      {8, 2, "tileview - image.bin - 21x35 - 0x3"},     // two bytes a row, four pixels a byte
      {9, 2, "tileview - image.bin - 21x35"},           // the gap after the first tile
      {14, 11, "tileview - image.bin - 21x35 - 0x243"}, // tile 36 (row 1, column 1), row 1
      {0, 0, "tileview - image.bin - 21x35"},           // the border above and left of the tiles
  };
  for (const Spot &spot : spots) {
    XTestFakeMotionEvent(server.connection(), -1, window.x + spot.x * n + n / 2,
                         window.y + spot.y * n + n / 2, CurrentTime);
    XSync(server.connection(), False);
    EXPECT_EQ(title_becomes(spot.title), spot.title) << spot.x << ", " << spot.y;
  }
  XTestFakeMotionEvent(server.connection(), -1, GetParam().width - 1, GetParam().height - 1,
                       CurrentTime);
  XSync(server.connection(), False);
  EXPECT_EQ(title_becomes("tileview - image.bin - 21x35"), "tileview - image.bin - 21x35")
      << "after leaving the window";
}

// The map's column beside the frame, read back against the map's model: an image of zeros,
// then text, shows the blank colour in the column's top half and the text colour in its bottom
// half, with the thumb's white edges on the rows of the first page; a click on the bottom row
// goes to the last block's first byte, and a wheel step back moves as `u` does, the thumb
// following each.
TEST_P(UnderWine, MapBesideTheFrame) {
  Bytes bytes(100 * 1024, 0);
  const std::string line = "the map shows where the graphics are, and the text\n";
  while (bytes.size() < 200 * 1024)
    bytes.insert(bytes.end(), line.begin(), line.end());
  bytes.resize(200 * 1024);
  ASSERT_NO_FATAL_FAILURE(start(scratch.write("image.bin", bytes)));
  ASSERT_TRUE(window.map);
  const int n = window.factor, rows = 200 * n, width = 16 * n;
  ASSERT_EQ(wait_for_frame(server.connection(), window, replay(bytes, {})[0]), "");
  // The column as the model draws it for the page at `offset`; empty once shown, else the first
  // difference.
  const auto column_difference = [&](std::int32_t offset) {
    XImage *image = XGetImage(server.connection(), window.id, window.x + 320 * n, window.y, width,
                              rows, AllPlanes, ZPixmap);
    if (image == nullptr)
      return std::string("no image");
    WindowColours colours(server.connection(), window.id);
    const std::vector<int> wanted = model_column(bytes, offset, n);
    std::string difference;
    for (int y = 0; y < rows && difference.empty(); ++y)
      for (int x = 0; x < width && difference.empty(); ++x) {
        const int colour = wanted[static_cast<std::size_t>(y * width + x)];
        const HeldColour found = colours.held(XGetPixel(image, x, y));
        if (found != colours.reduced(map_colours[static_cast<std::size_t>(colour)]))
          difference = "column x " + std::to_string(x) + ", y " + std::to_string(y) +
                       ": wanted colour " + std::to_string(colour) + " (offset " +
                       std::to_string(offset) + ")";
      }
    XDestroyImage(image);
    return difference;
  };
  const auto wait_for_column = [&](std::int32_t offset) {
    std::string difference;
    for (const auto until = Clock::now() + deadline;
         !(difference = column_difference(offset)).empty() && Clock::now() < until;)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return difference;
  };
  EXPECT_EQ(wait_for_column(0), "");

  const std::int32_t last_block = (rows - 1) * std::int64_t{200 * 1024} / rows / 1024 * 1024;
  XTestFakeMotionEvent(server.connection(), -1, window.x + 320 * n + 8 * n, window.y + rows - 1,
                       CurrentTime);
  XTestFakeButtonEvent(server.connection(), 1, True, CurrentTime);
  XTestFakeButtonEvent(server.connection(), 1, False, CurrentTime);
  XSync(server.connection(), False);
  ModelScreen model(bytes, last_block);
  ASSERT_EQ(wait_for_frame(server.connection(), window, model.frame()), "") << last_block;
  EXPECT_EQ(wait_for_column(last_block), ""); // the thumb moved with the frame
  XTestFakeMotionEvent(server.connection(), -1, window.x + 20, window.y + 20, CurrentTime);
  XTestFakeButtonEvent(server.connection(), 4, True, CurrentTime); // away: back a row
  XTestFakeButtonEvent(server.connection(), 4, False, CurrentTime);
  XSync(server.connection(), False);
  model.press('u');
  EXPECT_EQ(wait_for_frame(server.connection(), window, model.frame()), "");
  EXPECT_EQ(wait_for_column(last_block - 560), "");
}

// The window sized by a Windows program as a user drags its edge: the frame and the map at the
// largest whole factor that fits the client area, centred, black around; then a file dropped
// on it (from an X client through Wine's XDND, which Wine hands on as WM_DROPFILES) shows from
// the same view, and the title names it.
TEST_P(UnderWine, ResizedAndDroppedOn) {
  const Bytes first = noise(30000);
  Bytes second(20000);
  for (std::size_t i = 0; i < second.size(); ++i)
    second[i] = static_cast<int>(i * 7 % 256);
  ASSERT_NO_FATAL_FAILURE(start(scratch.write("first.bin", first)));
  const int client_x = window.x, client_y = window.y; // the sizes keep the top left corner
  struct Size {
    int width, height;
  };
  const Size sizes[] = {{722, 430}, {600, 420}, {400, 300}, {336, 200}};
  ViewerWindow at = window;
  for (const Size &size : sizes) {
    if (size.width + 2 * client_x > GetParam().width || size.height + client_y > GetParam().height)
      continue; // beyond this desktop
    SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
    ASSERT_EQ(Process(helper({"size", std::to_string(size.width), std::to_string(size.height)}),
                      server.name(), scratch.path())
                  .wait_exit(),
              0);
    const int n = std::max(1, std::min(size.width / 336, size.height / 200));
    at = ViewerWindow{window.id, n, client_x + (size.width - 336 * n) / 2,
                      client_y + (size.height - 200 * n) / 2, true};
    ASSERT_EQ(wait_for_frame(server.connection(), at, ModelScreen(first).frame()), "");
    // Black left of and above the frame, when there is room.
    XImage *corner =
        XGetImage(server.connection(), window.id, client_x, client_y, 1, 1, AllPlanes, ZPixmap);
    ASSERT_NE(corner, nullptr);
    WindowColours colours(server.connection(), window.id);
    if (at.x > client_x || at.y > client_y) {
      EXPECT_EQ(colours.held(XGetPixel(corner, 0, 0)), colours.reduced(0));
    }
    XDestroyImage(corner);
  }
  move_pointer(server.connection(), at, at.x + 8, at.y + 8);
  type_char(server.connection(), at, 'n');
  ModelScreen model(second, ViewState{16, max_rows, max_cols, gap_pitch});
  const std::string second_path = scratch.write("second.bin", second);
  bool accepted = false;
  ASSERT_TRUE(
      drop_on_window(server.name(), at, file_uri(second_path), accepted, at.x + 10, at.y + 10));
  EXPECT_TRUE(accepted);
  EXPECT_EQ(wait_for_frame(server.connection(), at, model.frame()), "") << "the dropped file";
  // The pointer, 8 window pixels into the frame, is over the first tile's pixel (l, l).
  const int l = 8 / at.factor - 1;
  char byte[8];
  std::snprintf(byte, sizeof byte, "0x%x", 16 + 2 * l + l / 4);
  const std::string title = std::string("tileview - second.bin - 21x35 - ") + byte;
  const auto until = Clock::now() + deadline;
  while (utf8_title(server.connection(), at) != title && Clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(utf8_title(server.connection(), at), title);
  press_key(server.connection(), at, XK_Escape);
  expect_clean_exit();
}

// The viewer's window filling Wine's screen, with no frame of Wine's own: the frame and the map
// at the factor that fits the screen, centred.
std::optional<ViewerWindow> find_full_screen_window(Display *display, int width, int height) {
  return find_top_level(display, [&](Window id, const XWindowAttributes &attributes) {
    const int n = std::max(1, std::min(width / 336, height / 200));
    const ViewerWindow window{id, n, (width - 336 * n) / 2, (height - 200 * n) / 2, true};
    return attributes.width == width && attributes.height == height &&
                   utf8_title(display, window).starts_with("tileview - ")
               ? std::optional<ViewerWindow>(window)
               : std::nullopt;
  });
}

// Empty when every pixel of the window outside the frame and the column is black (every
// fourth one looked at), else the first that is not.
std::string black_around(Display *display, const ViewerWindow &at, int width, int height) {
  XImage *image = XGetImage(display, at.id, 0, 0, width, height, AllPlanes, ZPixmap);
  if (image == nullptr)
    return "no image";
  WindowColours colours(display, at.id);
  const int right = at.x + 336 * at.factor, bottom = at.y + 200 * at.factor;
  std::string found;
  for (int y = 0; y < height && found.empty(); y += 4)
    for (int x = 0; x < width && found.empty(); x += 4)
      if (const bool inside = x >= at.x && x < right && y >= at.y && y < bottom;
          !inside && colours.held(XGetPixel(image, x, y)) != colours.reduced(0))
        found = "x " + std::to_string(x) + ", y " + std::to_string(y) + ": wanted black";
  XDestroyImage(image);
  return found;
}

// A double-click of the left button at root pixel x, y. (No wait for the pointer to be free
// between the two: Wine holds it within a window that fills the screen.)
void double_click(Display *display, int x, int y) {
  XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
  for (int press = 0; press < 2; ++press)
    for (const bool down : {true, false})
      XTestFakeButtonEvent(display, 1, down, CurrentTime);
  XSync(display, False);
}

// Full screen from --fullscreen and from a double-click on the frame: the window fills Wine's
// screen without a frame of its own, the page at the factor that fits, centred, black around;
// another double-click gives the window its frame and size back, and a third fills the screen
// again.
TEST_P(UnderWine, FullScreenByOptionAndByDoubleClicks) {
  const Bytes bytes = noise(30000);
  const std::string path = scratch.write("image.bin", bytes);
  const Frame frame = ModelScreen(bytes).frame();
  Display *display = server.connection();
  const int width = GetParam().width, height = GetParam().height;
  for (const bool at_start : {true, false}) {
    SCOPED_TRACE(at_start ? "--fullscreen" : "a double-click");
    std::vector<std::string> argv{"wine", TILEVIEW_EXE, windows_path(path)};
    if (at_start)
      argv.insert(argv.begin() + 2, "--fullscreen");
    viewer.emplace(argv, server.name(), scratch.path());
    bool filled = at_start;
    for (int toggles = 0;; ++toggles) {
      SCOPED_TRACE(filled ? "full screen" : "in its frame");
      // Back in its frame, the window no longer covers the screen (which find_wine_window
      // would take for a frame of Wine's around a page of a larger factor).
      const auto framed = [&]() -> std::optional<ViewerWindow> {
        const std::optional<ViewerWindow> found = find_wine_window(display);
        XWindowAttributes attributes{};
        return found && XGetWindowAttributes(display, found->id, &attributes) &&
                       attributes.width < width
                   ? found
                   : std::nullopt;
      };
      std::optional<ViewerWindow> found;
      const auto until = Clock::now() + deadline;
      while (!(found = filled ? find_full_screen_window(display, width, height) : framed()) &&
             viewer->running() && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      ASSERT_TRUE(found) << "no window; " << viewer->standard_error();
      const ViewerWindow at = *found;
      if (!filled) {
        ASSERT_EQ(at.factor, GetParam().factor);
      }
      ASSERT_EQ(wait_for_frame(display, at, frame), "") << "factor " << at.factor;
      if (filled) {
        std::string around;
        for (const auto until_black = Clock::now() + deadline;
             !(around = black_around(display, at, width, height)).empty() &&
             Clock::now() < until_black;)
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(around, "");
      }
      if (toggles == 2) {
        press_key(display, at, XK_Escape);
        break;
      }
      int root_x = 0, root_y = 0;
      Window child = 0;
      XTranslateCoordinates(display, at.id, DefaultRootWindow(display), at.x + 100, at.y + 100,
                            &root_x, &root_y, &child);
      double_click(display, root_x, root_y);
      filled = !filled;
    }
    ASSERT_NO_FATAL_FAILURE(expect_clean_exit());
  }
}

// What a window manager sends for the close button ends the viewer as Escape does.
TEST_P(UnderWine, CloseButtonEndsLikeEscape) {
  const Bytes bytes = noise(5000);
  ASSERT_NO_FATAL_FAILURE(start(scratch.write("image.bin", bytes)));
  ASSERT_EQ(wait_for_frame(server.connection(), window, replay(bytes, codes_of(""))[0]), "");
  send_close_request(server.connection(), window);
  expect_clean_exit();
}

// Ctrl-C, which Wine hands to the console's handlers as SIGINT, closes the window and ends the
// viewer the way Windows ends a program on Ctrl-C: STATUS_CONTROL_C_EXIT, its low byte here.
TEST_P(UnderWine, ControlCEnds) {
  const Bytes bytes = noise(5000);
  ASSERT_NO_FATAL_FAILURE(start(scratch.write("image.bin", bytes)));
  ASSERT_EQ(wait_for_frame(server.connection(), window, replay(bytes, codes_of(""))[0]), "");
  kill(viewer->pid(), SIGINT);
  EXPECT_EQ(viewer->wait_exit(), 0x3A);
  EXPECT_EQ(viewer->standard_error(), "");
  EXPECT_FALSE(find_wine_window(server.connection())) << "a window is left behind";
}

// A writer that opens the file with no sharing, 2,000 times while 500 keys a second flow, is
// never refused: keys read the viewer's mirror, and the file is opened only once its changes
// have settled. Once the writer is done, the page shows its last bytes without a key.
TEST_P(UnderWine, ExclusiveWriterIsNeverRefused) {
  Bytes bytes = noise(20000);
  const std::string path = scratch.write("image.bin", bytes);
  ASSERT_NO_FATAL_FAILURE(start(path));
  ASSERT_EQ(wait_for_frame(server.connection(), window, replay(bytes, codes_of(""))[0]), "");
  Process writer(helper({"exclusive", windows_path(path), "2000"}), "", scratch.path());
  std::string typed;
  while (writer.running()) {
    typed += "nm"[typed.size() % 2];
    type_char(server.connection(), window, typed.back());
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_EQ(writer.wait_exit(), 0) << writer.standard_error();
  EXPECT_EQ(writer.standard_output(), crlf("refused 0 of 2000\n")) << typed.size() << " keys";
  EXPECT_GT(typed.size(), 1000u); // the keys flowed for the whole run
  bytes[0] = static_cast<unsigned char>(1999);
  EXPECT_EQ(wait_for_frame(server.connection(), window, replay(bytes, codes_of(typed)).back()), "");
}

// While a writer holds the file to itself, keys show the bytes last read (never light grey);
// once it lets go, the page shows what it wrote without a key.
TEST_P(UnderWine, HeldFileKeepsItsBytesAndRedrawsWhenLetGo) {
  const Bytes first = noise(20000), written(20000, 0x1B);
  const std::string path = scratch.write("image.bin", first);
  ASSERT_NO_FATAL_FAILURE(start(path));
  ASSERT_EQ(wait_for_frame(server.connection(), window, replay(first, codes_of(""))[0]), "");
  const std::string release = scratch.path() + "/release";
  Process holder(helper({"hold", windows_path(path), "27", windows_path(release)}), "",
                 scratch.path());
  const auto until = Clock::now() + deadline;
  while (holder.standard_output().find('\n') == std::string::npos && holder.running() &&
         Clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(holder.standard_output(), crlf("held\n"));
  type_char(server.connection(), window, 'n');
  type_char(server.connection(), window, 'd');
  ASSERT_EQ(wait_for_frame(server.connection(), window, replay(first, codes_of("nd")).back()), "")
      << "while held";
  scratch.write("release", {});
  ASSERT_EQ(holder.wait_exit(), 0);
  EXPECT_EQ(wait_for_frame(server.connection(), window, replay(written, codes_of("nd")).back()), "")
      << "after it let go";
}

INSTANTIATE_TEST_SUITE_P(Factors, UnderWine,
                         ::testing::Values(Desktop{640, 480, 1}, Desktop{1024, 768, 2}),
                         [](const auto &info) { return factor_name(info.param.factor); });

std::string contents(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct PngCase {
  const char *what;
  std::vector<std::string> options;
  std::string windows_file = "windows.png"; // in the scratch directory; "-": standard output
};

// --png writes, byte for byte, the PNG that the Linux build writes: to a file, to a file with
// a name outside the ANSI code page, and to standard output.
TEST(WinePng, SameBytesAsLinux) {
  ScratchDirectory scratch;
  WineEnd wine;
  const std::string image = scratch.write("image.bin", noise(30000));
  const PngCase cases[] = {
      {"first page", {}},
      {"moved and scaled", {"--offset=0x123", "--scale=3"}},
      {"small packed grid", {"-r", "5", "-c", "7", "--packed", "--scale=2"}},
      {"past the end", {"--offset=25000"}},
      {"a wide file name", {"--scale=2"}, "bild-\xC3\xA4-\xE6\xBC\xA2.png"},
      {"standard output", {"--offset=77"}, "-"},
  };
  for (const PngCase &c : cases) {
    const std::string linux_png = scratch.path() + "/linux.png";
    const bool to_stdout = c.windows_file == "-";
    const std::string windows_png = scratch.path() + "/" + c.windows_file;
    std::vector<std::string> linux_argv{TILEVIEW_PATH, "--png=" + linux_png, image};
    std::vector<std::string> windows_argv{"wine", TILEVIEW_EXE,
                                          "--png=" + (to_stdout ? "-" : windows_path(windows_png)),
                                          windows_path(image)};
    linux_argv.insert(linux_argv.end(), c.options.begin(), c.options.end());
    windows_argv.insert(windows_argv.end(), c.options.begin(), c.options.end());
    Process on_linux(linux_argv, "", scratch.path());
    Process on_windows(windows_argv, "", scratch.path());
    ASSERT_EQ(on_linux.wait_exit(), 0) << c.what << ": " << on_linux.standard_error();
    ASSERT_EQ(on_windows.wait_exit(), 0) << c.what << ": " << on_windows.standard_error();
    const std::string wanted = contents(linux_png);
    const std::string written = to_stdout ? on_windows.standard_output() : contents(windows_png);
    EXPECT_GT(wanted.size(), 100u) << c.what;
    EXPECT_TRUE(written == wanted)
        << c.what << ": " << written.size() << " bytes, wanted " << wanted.size();
  }
}

// A pipe that sends more than 2 GiB: its first 2 GiB are kept and shown, as the Linux build
// shows a file of those bytes, the rest is left unread, and the user is told once.
TEST(WineStream, FirstTwoGiBShown) {
  ScratchDirectory scratch;
  WineEnd wine;
  std::signal(SIGPIPE, SIG_IGN); // the viewer closes the pipe before the writer is done
  const Bytes tail = noise(4096), beyond(1 << 16, 0x55);
  const long long zeros = max_stream_bytes - static_cast<long long>(tail.size());
  const std::string file = scratch.path() + "/two_gib.bin"; // sparse: zeros, then the tail
  {
    std::ofstream out(file, std::ios::binary);
    out.seekp(zeros);
    out.write(reinterpret_cast<const char *>(tail.data()), static_cast<long>(tail.size()));
  }
  const std::string fifo = scratch.path() + "/stream";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::thread writer([&] { // opening blocks until the viewer opens the other end
    std::ofstream out(fifo, std::ios::binary);
    const std::vector<char> block(1 << 20, 0);
    for (long long left = zeros; left > 0 && out; left -= static_cast<long long>(block.size()))
      out.write(block.data(), std::min(left, static_cast<long long>(block.size())));
    for (const Bytes *part : {&tail, &beyond})
      out.write(reinterpret_cast<const char *>(part->data()), static_cast<long>(part->size()));
  });
  const std::vector<std::string> view{"--offset=0x7fffffd7", "--rows=1", "--cols=3"};
  std::vector<std::string> on_linux{TILEVIEW_PATH, "--png=" + scratch.path() + "/linux.png"};
  std::vector<std::string> on_windows{"wine", TILEVIEW_EXE,
                                      "--png=" + windows_path(scratch.path() + "/windows.png")};
  on_linux.insert(on_linux.end(), view.begin(), view.end());
  on_windows.insert(on_windows.end(), view.begin(), view.end());
  on_linux.push_back(file);
  on_windows.push_back(windows_path(fifo));
  Process linux_run(on_linux, "", scratch.path()), windows_run(on_windows, "", scratch.path());
  const std::optional<int> windows_status = windows_run.wait_exit();
  // A viewer that never opened the pipe leaves the writer to an opening of our own.
  const int unblock = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  writer.join();
  close(unblock);
  ASSERT_EQ(linux_run.wait_exit(), 0) << linux_run.standard_error();
  ASSERT_EQ(windows_status, 0) << windows_run.standard_error();
  EXPECT_EQ(windows_run.standard_error(),
            crlf("tileview: " + windows_path(fifo) + ": showing the first 2 GiB of the stream\n"));
  const std::string wanted = contents(scratch.path() + "/linux.png");
  EXPECT_GT(wanted.size(), 100u);
  EXPECT_TRUE(contents(scratch.path() + "/windows.png") == wanted);
}

// A path past MAX_PATH characters, which Windows opens only in its \\?\ form unless long
// paths are switched on for the whole system: an image there, and a PNG written beside it.
// Wine opens such paths in either form, so this holds the \\?\ form that the program makes
// of them (absolute, backslashes only) to the same bytes; Windows alone refuses the other.
TEST(WinePng, PathsPastMaxPath) {
  ScratchDirectory scratch;
  WineEnd wine;
  std::string folder = scratch.path();
  for (int depth = 0; depth < 5; ++depth)
    ASSERT_EQ(
        mkdir((folder += "/" + std::string(60, static_cast<char>('a' + depth))).c_str(), 0700), 0);
  const std::string image = folder + "/image.bin";
  ASSERT_GT(windows_path(image).size(), 300u);
  Bytes bytes = noise(12000);
  std::ofstream(image, std::ios::binary)
      .write(reinterpret_cast<const char *>(bytes.data()), static_cast<long>(bytes.size()));
  Process windows_run(
      {"wine", TILEVIEW_EXE, "--png=" + windows_path(folder + "/windows.png"), windows_path(image)},
      "", scratch.path());
  Process linux_run({TILEVIEW_PATH, "--png=" + scratch.path() + "/linux.png", image}, "",
                    scratch.path());
  ASSERT_EQ(linux_run.wait_exit(), 0) << linux_run.standard_error();
  ASSERT_EQ(windows_run.wait_exit(), 0) << windows_run.standard_error();
  EXPECT_TRUE(contents(folder + "/windows.png") == contents(scratch.path() + "/linux.png"));
}

// Command lines that name no file get the Linux build's answer, in Windows' line ends.
TEST(WineCommandLine, AnswersAsOnLinux) {
  ScratchDirectory scratch;
  WineEnd wine;
  const std::vector<std::string> command_lines[] = {
      {"--help"},    {"-h"},        {"--version"},         {"--bogus"},
      {"--rows=99"}, {"--scale=2"}, {"--offset=12x", "x"}, {"-c"},
  };
  for (const std::vector<std::string> &arguments : command_lines) {
    std::vector<std::string> on_linux{TILEVIEW_PATH}, on_windows{"wine", TILEVIEW_EXE};
    on_linux.insert(on_linux.end(), arguments.begin(), arguments.end());
    on_windows.insert(on_windows.end(), arguments.begin(), arguments.end());
    Process linux_run(on_linux, "", scratch.path()), windows_run(on_windows, "", scratch.path());
    const std::optional<int> status = linux_run.wait_exit();
    ASSERT_TRUE(status) << arguments[0];
    EXPECT_EQ(windows_run.wait_exit(), status) << arguments[0];
    EXPECT_EQ(windows_run.standard_output(), crlf(linux_run.standard_output())) << arguments[0];
    EXPECT_EQ(windows_run.standard_error(), crlf(linux_run.standard_error())) << arguments[0];
  }
}

struct RefusalCase {
  const char *what;
  std::vector<std::string> arguments;
  std::string error; // before the CR LF of Windows
};

// An image that cannot be opened: one line naming it as given, status 1, no window.
TEST(WineCommandLine, RefusedImages) {
  ScratchDirectory scratch;
  WineEnd wine;
  const std::string missing = windows_path(scratch.path() + "/missing.bin");
  const std::string directory = windows_path(scratch.path());
  const RefusalCase cases[] = {
      {"missing file",
       {missing},
       "tileview: cannot open '" + missing + "': No such file or directory\n"},
      {"no argument and no qk_rom.qk",
       {},
       "tileview: cannot open 'qk_rom.qk': No such file or directory\n"},
      {"a directory", {directory}, "tileview: cannot open '" + directory + "': Is a directory\n"},
      {"control bytes in the name, backslashes kept",
       {missing + "\033]0;x\a"},
       "tileview: cannot open '" + missing + "\\033]0;x\\a': No such file or directory\n"},
  };
  for (const RefusalCase &c : cases) {
    std::vector<std::string> argv{"wine", TILEVIEW_EXE};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    Process run(argv, "", scratch.path());
    EXPECT_EQ(run.wait_exit(), 1) << c.what;
    EXPECT_EQ(run.standard_output(), "") << c.what;
    EXPECT_EQ(run.standard_error(), crlf(c.error)) << c.what;
  }
}

// The path of the exit line, run by cmd.exe from a batch file, reaches tileview.exe as the one
// argument it was: the refusal names the file as the program read it.
TEST(WineCommandLine, ExitLinePathReadBackByCmd) {
  ScratchDirectory scratch;
  WineEnd wine;
  const std::string names[] = {
      "my roms.bin",  "my roms\\", "say \"hi\".bin", "a\\\"b",
      "a\\\\\"b\\\\", "R&D.bin",   "x^y|z<w>.bin",
  };
  const std::string program =
      std::string("@").append(windows_word(windows_path(TILEVIEW_EXE))) + " ";
  for (const std::string &name : names) {
    const std::string path = windows_path(scratch.path()) + "\\" + name;
    const std::string line = program + windows_word(path);
    const std::string batch = scratch.write("line.bat", Bytes(line.begin(), line.end()));
    Process run({"wine", "cmd", "/c", windows_path(batch)}, "", scratch.path());
    run.wait_exit();
    EXPECT_EQ(run.standard_error(),
              crlf("tileview: cannot open '" + path + "': No such file or directory\n"))
        << line;
  }
}

// Started as Explorer starts a program (a console made for it alone, which it lets go of).
class WineDesktop : public ::testing::Test {
protected:
  WineDesktop() : server(800, 600) {}

  void start(const std::vector<std::string> &arguments) {
    std::vector<std::string> argv = helper({"explorer", TILEVIEW_EXE});
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    viewer.emplace(argv, server.name(), scratch.path());
  }

  // The window titled `title`, with the pointer over it.
  std::optional<ViewerWindow> wait_for(const std::string &title) {
    const std::optional<ViewerWindow> found = titled_window(server.connection(), title, *viewer);
    if (found)
      point_at(server.connection(), found->id);
    return found;
  }

  XServer server;
  ScratchDirectory scratch;
  std::optional<Process> viewer;
  WineEnd wine;
};

// A message that would go to standard error shows in a message box; closing it ends the
// program.
TEST_F(WineDesktop, MessageShowsInABox) {
  start({"--bogus"});
  const std::optional<ViewerWindow> box = wait_for("tileview");
  ASSERT_TRUE(box) << "no message box; " << viewer->standard_error();
  send_close_request(server.connection(), *box);
  EXPECT_EQ(viewer->wait_exit(), usage_status);
  EXPECT_EQ(viewer->standard_error(), "");
}

// No image named and no qk_rom.qk: the file-open dialog; cancelled, the program ends with 0.
TEST_F(WineDesktop, NoImageOpensTheDialogCancelEndsWithZero) {
  start({});
  const std::optional<ViewerWindow> dialog = wait_for("tileview: open an image");
  ASSERT_TRUE(dialog) << "no dialog; " << viewer->standard_error();
  press_key(server.connection(), *dialog, XK_Escape);
  EXPECT_EQ(viewer->wait_exit(), 0);
  // Wine's own notes may come (the dialog reads the volume of Z:), never one of tileview's.
  EXPECT_EQ(viewer->standard_error().find("tileview"), std::string::npos)
      << viewer->standard_error();
}

// The file chosen in the dialog is the one shown, named in the title.
TEST_F(WineDesktop, DialogOpensTheChosenImage) {
  const Bytes bytes = noise(9000);
  scratch.write("tiles", bytes);
  start({});
  const std::optional<ViewerWindow> dialog = wait_for("tileview: open an image");
  ASSERT_TRUE(dialog) << "no dialog; " << viewer->standard_error();
  for (const char c : std::string("tiles"))
    type_char(server.connection(), *dialog, c);
  press_key(server.connection(), *dialog, XK_Return);
  std::optional<ViewerWindow> window;
  const auto until = Clock::now() + deadline;
  while (!(window = find_wine_window(server.connection())) && Clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(window) << "no viewer window; " << viewer->standard_error();
  EXPECT_EQ(utf8_title(server.connection(), *window), "tileview - tiles - 21x35");
  XTestFakeMotionEvent(server.connection(), -1, window->x + 8, window->y + 8, CurrentTime);
  EXPECT_EQ(wait_for_frame(server.connection(), *window, replay(bytes, codes_of(""))[0]), "");
  press_key(server.connection(), *window, XK_Escape);
  EXPECT_EQ(viewer->wait_exit(), 0);
}

// `exit_line` given to cmd.exe with --png added writes the PNG that the Linux build writes
// for the same view (`view`) of `path`.
void expect_line_exports_view(const ScratchDirectory &scratch, const std::string &exit_line,
                              const std::vector<std::string> &view, const std::string &path) {
  const std::string png = windows_path(scratch.path() + "/back.png");
  const std::string line = windows_word(windows_path(TILEVIEW_EXE)) + " --png=" + png +
                           exit_line.substr(std::string("tileview").size());
  const std::string file = scratch.write("line.txt", Bytes(line.begin(), line.end()));
  Process back(helper({"cmd", windows_path(file)}), "", scratch.path());
  ASSERT_EQ(back.wait_exit(), 0) << line << "\n" << back.standard_error();
  std::vector<std::string> linux_args = {TILEVIEW_PATH};
  linux_args.insert(linux_args.end(), view.begin(), view.end());
  linux_args.push_back("--png=" + scratch.path() + "/linux.png");
  linux_args.push_back(path);
  Process linux_run(linux_args, "", scratch.path());
  ASSERT_EQ(linux_run.wait_exit(), 0) << linux_run.standard_error();
  const std::string wanted = contents(scratch.path() + "/linux.png");
  EXPECT_GT(wanted.size(), 100u);
  EXPECT_TRUE(contents(scratch.path() + "/back.png") == wanted);
}

// In a console shared with its shell: a name outside every code page as it was typed, in the
// message and in the exit line; that line, given to cmd.exe, opens the same file and view
// (with --png added, it writes the page that the same view exports), '%' included.
TEST(WineConsole, NamesAsTypedAndTheExitLineReadBackByCmd) {
  XServer server(640, 480);
  ScratchDirectory scratch;
  WineEnd wine;
  const std::string missing = windows_path(scratch.path()) + "\\missing-\xC3\xA4-\xE6\xBC\xA2.bin";
  Process refused(helper({"console", TILEVIEW_EXE, missing}), server.name(), scratch.path());
  ASSERT_EQ(refused.wait_exit(), 0) << refused.standard_error();
  EXPECT_EQ(refused.standard_output(),
            "tileview: cannot open '" + missing + "': No such file or directory\nstatus 1\n");
  // From a console, no image and none beside it is the message, never the dialog.
  Process none(helper({"console", TILEVIEW_EXE}), server.name(), scratch.path());
  ASSERT_EQ(none.wait_exit(), 0) << none.standard_error();
  EXPECT_EQ(none.standard_output(),
            "tileview: cannot open 'qk_rom.qk': No such file or directory\nstatus 1\n");

  const Bytes bytes = noise(30000);
  const std::string name = "%CD% \xC3\xA4 %PATH%.bin"; // ä
  const std::string path = windows_path(scratch.write(name, bytes));
  Process shown(helper({"console", TILEVIEW_EXE, "--cols=7", path}), server.name(), scratch.path());
  const std::optional<ViewerWindow> window = wait_for_wine_window(server.connection(), shown);
  ASSERT_TRUE(window) << "no window; " << shown.standard_error();
  XTestFakeMotionEvent(server.connection(), -1, window->x + 8, window->y + 8, CurrentTime);
  type_char(server.connection(), *window, 'n');
  press_key(server.connection(), *window, XK_Escape);
  ASSERT_EQ(shown.wait_exit(), 0);
  const std::string exit_line = "tileview --offset=0x10 --cols=7 " + windows_word(path);
  ASSERT_EQ(shown.standard_output(), exit_line + "\nstatus 0\n");

  expect_line_exports_view(scratch, exit_line, {"--offset=0x10", "--cols=7"},
                           scratch.path() + "/" + name);
}

// A file dropped on the window (through Wine's XDND, handed on as WM_DROPFILES), with a space
// and a %VARIABLE% in its name, is the one the exit line names, from the view the keys made;
// given to cmd.exe with --png added, the line writes the page that view of it exports.
TEST(WineConsole, ExitLineAfterADropNamesTheDroppedFile) {
  XServer server(640, 480);
  ScratchDirectory scratch;
  WineEnd wine;
  const Bytes first = noise(30000);
  Bytes second(20000);
  for (std::size_t i = 0; i < second.size(); ++i)
    second[i] = static_cast<int>(i * 7 % 256);
  const std::string first_path = windows_path(scratch.write("first.bin", first));
  const std::string name = "dropped %TEMP% copy.bin";
  const std::string second_path = scratch.write(name, second);
  Process shown(helper({"console", TILEVIEW_EXE, "--rows=5", first_path}), server.name(),
                scratch.path());
  const std::optional<ViewerWindow> window = wait_for_wine_window(server.connection(), shown);
  ASSERT_TRUE(window) << "no window; " << shown.standard_error();
  XTestFakeMotionEvent(server.connection(), -1, window->x + 8, window->y + 8, CurrentTime);
  type_char(server.connection(), *window, 'n');
  ASSERT_EQ(wait_for_frame(server.connection(), *window,
                           ModelScreen(first, ViewState{16, 5, max_cols, gap_pitch}).frame()),
            "");
  bool accepted = false;
  ASSERT_TRUE(drop_on_window(server.name(), *window, file_uri(second_path), accepted,
                             window->x + 10, window->y + 10));
  EXPECT_TRUE(accepted);
  ASSERT_EQ(wait_for_frame(server.connection(), *window,
                           ModelScreen(second, ViewState{16, 5, max_cols, gap_pitch}).frame()),
            "")
      << "the dropped file";
  press_key(server.connection(), *window, XK_Escape);
  ASSERT_EQ(shown.wait_exit(), 0);
  const std::string exit_line =
      "tileview --offset=0x10 --rows=5 " + windows_word(windows_path(second_path));
  ASSERT_EQ(shown.standard_output(), exit_line + "\nstatus 0\n");

  expect_line_exports_view(scratch, exit_line, {"--offset=0x10", "--rows=5"}, second_path);
}

// The exe's resources, read back from the built file with icoutils: the manifest as written,
// the version information with this version, and an icon whose images are make_icon's.
TEST(WineExe, ResourcesReadBack) {
  ScratchDirectory scratch;
  const auto resource = [&](const std::string &type) {
    Process read({"wrestool", "-x", "--raw", "--type=" + type, TILEVIEW_EXE}, "", scratch.path());
    EXPECT_EQ(read.wait_exit(), 0) << read.standard_error();
    return read.standard_output();
  };
  const std::string manifest = resource("24");
  EXPECT_EQ(manifest, contents(MANIFEST_PATH));
  for (const char *setting : {">PerMonitorV2, PerMonitor</dpiAwareness>", ">true</longPathAware>",
                              ">UTF-8</activeCodePage>"})
    EXPECT_NE(manifest.find(setting), std::string::npos) << setting;

  const std::string version = resource("16");
  const auto utf16 = [](const std::string &text) {
    std::string wide;
    for (const char c : text)
      wide.append(1, c).append(1, '\0');
    return wide;
  };
  for (const char *key : {"FileVersion", "ProductVersion"}) { // the key, padding, the value
    const std::size_t at = version.find(utf16(key) + std::string(2, '\0'));
    ASSERT_NE(at, std::string::npos) << key;
    const std::size_t value = version.find_first_not_of('\0', at + 2 * std::strlen(key));
    EXPECT_EQ(version.compare(value, 2 * std::strlen(TILEVIEW_VERSION), utf16(TILEVIEW_VERSION)), 0)
        << key;
  }
  const std::string signature = "\xBD\x04\xEF\xFE"; // VS_FIXEDFILEINFO, little-endian
  const std::size_t fixed = version.find(signature);
  ASSERT_NE(fixed, std::string::npos);
  int major = 0, minor = 0, patch = 0;
  ASSERT_EQ(std::sscanf(TILEVIEW_VERSION, "%d.%d.%d", &major, &minor, &patch), 3);
  const auto word = [&](std::size_t at) {
    return static_cast<unsigned char>(version[at]) | static_cast<unsigned char>(version[at + 1])
                                                         << 8;
  };
  EXPECT_EQ(word(fixed + 10), major); // dwFileVersionMS: major in the high half
  EXPECT_EQ(word(fixed + 8), minor);
  EXPECT_EQ(word(fixed + 14), patch); // dwFileVersionLS: patch in the high half

  const std::string icon = scratch.path() + "/tileview.ico";
  Process to_ico({"wrestool", "-x", "--type=14", "-o", icon, TILEVIEW_EXE}, "", scratch.path());
  ASSERT_EQ(to_ico.wait_exit(), 0) << to_ico.standard_error();
  Process take({"icotool", "-x", "-o", scratch.path(), icon}, "", scratch.path());
  ASSERT_EQ(take.wait_exit(), 0) << take.standard_error();
  const int sizes[] = {32, 64, 128, 256}; // in the .ico in this order
  for (int index = 1; index <= 4; ++index) {
    const int size = sizes[index - 1];
    SCOPED_TRACE(size);
    const std::string side = std::to_string(size), wanted = scratch.path() + "/wanted.png";
    // icotool names each image by its depth too, which follows the drawn PNG's (a palette).
    std::string found;
    const std::string stem = "tileview_" + std::to_string(index) + "_" + side + "x" + side + "x";
    for (const auto &entry : std::filesystem::directory_iterator(scratch.path()))
      if (entry.path().filename().string().starts_with(stem))
        found = entry.path();
    ASSERT_NE(found, "") << "no image of " << side << " x " << side << " in the icon";
    Process draw({MAKE_ICON_PATH, DEMO_PATH, side, wanted}, "", scratch.path());
    ASSERT_EQ(draw.wait_exit(), 0) << draw.standard_error();
    const DecodedPng in_exe = decode_png(contents(found)), drawn = decode_png(contents(wanted));
    ASSERT_EQ(drawn.error, "");
    EXPECT_EQ(in_exe.error, "");
    EXPECT_EQ(in_exe.width, size);
    EXPECT_EQ(in_exe.height, size);
    EXPECT_TRUE(in_exe.rgb == drawn.rgb) << "the pixels differ";
  }
}

bool exists(const std::string &path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0;
}

// What `wine reg query KEY` says, or "" when the key is not there.
std::string registry(const std::string &key) {
  Process query({"wine", "reg", "query", key}, "");
  return query.wait_exit() == 0 ? query.standard_output() : "";
}

// The installer, run silently: the zip's files in the folder given, a Start-menu entry,
// "Open with" for every file, an uninstaller that takes all of it away again.
TEST(WineInstaller, InstallsAndUninstalls) {
  ScratchDirectory scratch;
  WineEnd wine;
  const std::string folder = scratch.path() + "/installed", windows_folder = windows_path(folder);
  Process install({"wine", INSTALLER_EXE, "/S", "/D=" + windows_folder}, "", scratch.path());
  ASSERT_EQ(install.wait_exit(), 0) << install.standard_error();
  EXPECT_TRUE(contents(folder + "/tileview.exe") == contents(TILEVIEW_EXE));
  for (const char *file : {"README.txt", "keys.txt", "LICENSE.txt", "uninstall.exe"})
    EXPECT_TRUE(exists(folder + "/" + file)) << file;
  const std::string shortcut =
      std::string(std::getenv("WINEPREFIX")) + "/drive_c/users/" + getpwuid(getuid())->pw_name +
      "/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/tileview.lnk";
  EXPECT_TRUE(exists(shortcut)) << shortcut;
  const std::string open_with = "HKCU\\Software\\Classes\\Applications\\tileview.exe";
  EXPECT_NE(registry(open_with + "\\shell\\open\\command")
                .find("\"" + windows_folder + "\\tileview.exe\" \"%1\""),
            std::string::npos);
  EXPECT_NE(registry("HKCU\\Software\\Classes\\*\\OpenWithList\\tileview.exe"), "");
  Process installed({"wine", windows_folder + "\\tileview.exe", "--version"}, "", scratch.path());
  ASSERT_EQ(installed.wait_exit(), 0);
  EXPECT_EQ(installed.standard_output(), crlf("tileview " TILEVIEW_VERSION "\n"));

  // The uninstaller copies itself away and ends at once; the copy takes the folder, the
  // shortcut and the registry keys away in that order, the uninstall key last.
  Process uninstall({"wine", windows_folder + "\\uninstall.exe", "/S"}, "", scratch.path());
  ASSERT_EQ(uninstall.wait_exit(), 0) << uninstall.standard_error();
  const std::string uninstall_key =
      "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\tileview";
  const auto until = Clock::now() + deadline;
  while ((exists(folder) || exists(shortcut) || registry(uninstall_key) != "") &&
         Clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(exists(folder));
  EXPECT_FALSE(exists(shortcut));
  EXPECT_EQ(registry(open_with), "");
  EXPECT_EQ(registry(uninstall_key), "");
}

} // namespace
