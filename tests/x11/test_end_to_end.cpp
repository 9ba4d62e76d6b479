// The real tileview on a private Xvfb: real key events in, the window's pixels out, compared
// pixel for pixel with the frames that the model of the session says it must show.
#include <gtest/gtest.h>

#include <X11/keysym.h>
#include <atomic>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "support.h"
#include "x_session.h"

namespace {

// Launches the real viewer as a child process against a test-owned X server, sends it input and
// waits for its window to match a frame that the session model computed from the same bytes and
// keys. The fixture keeps the server, the scratch directory, the running viewer and the window
// last found. A test must launch the viewer first, then let await_window fill `window`, and only
// then send keys, since the key and frame helpers take that window. The later tests feed pipes, a
// FIFO or a changing file through the same path. The plain tests at the end build their own server
// and need no window size parameter.
struct Desktop {
  int width, height, factor;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Desktop;
// without it a failing case would show the parameter as raw bytes.
void PrintTo(const Desktop &desktop, std::ostream *out) {
  *out << desktop.width << "x" << desktop.height << " desktop, factor " << desktop.factor;
}

// GoogleTest builds a new fixture object for each test and parameter, so server, scratch directory
// and viewer are not shared between tests. Within one test the viewer may be launched several
// times against the same server.
class EndToEnd : public ::testing::TestWithParam<Desktop> {
protected:
  // GetParam can be used here because GoogleTest sets the parameter before it constructs the
  // fixture.
  EndToEnd() : server(GetParam().width, GetParam().height) {}

  // Starts the viewer on `bytes` and waits for its window.
  void start(const Bytes &bytes) {
    // emplace destroys any earlier Process before it builds the next, which lets a test call start
    // in a loop. The name image.bin is relied on by the test that changes the file under the
    // running viewer.
    viewer.emplace(std::vector<std::string>{TILEVIEW_PATH, scratch.write("image.bin", bytes)},
                   server.name());
    // A failed ASSERT only returns from the function it stands in, so each caller has to wrap
    // these helpers in ASSERT_NO_FATAL_FAILURE or it would go on without a window.
    ASSERT_NO_FATAL_FAILURE(await_window());
  }

  void await_window() {
    // Checked first because every later step talks to the server through this connection.
    ASSERT_NE(server.connection(), nullptr) << "Xvfb did not start";
    const auto found = wait_for_window(server.connection(), *viewer);
    // The message is built only on failure, and wait_exit is asked for a status only when the
    // viewer no longer runs, so a live viewer does not hold up the report.
    ASSERT_TRUE(found) << "no window on " << server.name() << "; the viewer "
                       << (viewer->running() ? "still runs"
                                             : "ended with " + std::to_string(*viewer->wait_exit()))
                       << "; its stderr: " << viewer->standard_error();
    window = *found;
    ASSERT_EQ(window.factor, GetParam().factor) << "window " << window.id;
  }

  // Types each character and checks every frame on the way.
  void check_session(const Bytes &bytes, const std::string &typed) {
    ASSERT_NO_FATAL_FAILURE(start(bytes));
    // replay gives the first page followed by one frame for each key, so "nn" has three frames. An
    // empty result means that all of them matched; otherwise the text says what differed.
    EXPECT_EQ(type_and_follow(server.connection(), window, typed, replay(bytes, codes_of(typed))),
              "");
  }

  void expect_clean_exit() {
    ASSERT_EQ(viewer->wait_exit(), 0) << viewer->standard_error();
    EXPECT_EQ(viewer->standard_error(), "");
  }

  // Members are destroyed in reverse order, so the viewer's Process goes before the directory it
  // reads from and the server it is connected to. Keep the server first.
  XServer server;
  ScratchDirectory scratch;
  std::optional<Process> viewer;
  // Describes the viewer launched last; after another emplace it is out of date until await_window
  // has run again.
  ViewerWindow window;
};

TEST_P(EndToEnd, FirstPage) {
  // With no keys typed, the model has a single frame, so only the page drawn at start-up is
  // compared.
  check_session(noise(20000), "");
}

TEST_P(EndToEnd, RunOfMoves) {
  check_session(noise(30000), "nn z  dDUummz");
}

TEST_P(EndToEnd, ShrinkGrowAndPitch) {
  check_session(noise(20000), "224l4n13ll");
}

TEST_P(EndToEnd, EndOfTheImage) {
  check_session(noise(1000), "Dz uUU");
}

TEST_P(EndToEnd, EscapeEndsWithStatusZero) {
  const Bytes bytes = noise(5000);
  ASSERT_NO_FATAL_FAILURE(start(bytes));
  // Waiting for the first page keeps a failure to draw apart from a failure to quit.
  ASSERT_EQ(wait_for_frame(server.connection(), window, replay(bytes, {})[0]), "");
  press_key(server.connection(), window, XK_Escape);
  expect_clean_exit();
}

TEST_P(EndToEnd, CloseButtonEndsLikeEscape) {
  const Bytes bytes = noise(5000);
  ASSERT_NO_FATAL_FAILURE(start(bytes));
  ASSERT_EQ(wait_for_frame(server.connection(), window, replay(bytes, {})[0]), "");
  send_close_request(server.connection(), window);
  expect_clean_exit();
}

TEST_P(EndToEnd, KeysWithoutACharacterChangeNothing) {
  const Bytes bytes = noise(20000);
  // One entry for each of the four presses below: 0 for F1 and for Left, 'L' for l with the flag
  // set, then 'n'. So frames[4] is the page after the n.
  const std::vector<Frame> frames = replay(bytes, {0, 0, 'L', 'n'});
  ASSERT_NO_FATAL_FAILURE(start(bytes));
  ASSERT_EQ(wait_for_frame(server.connection(), window, frames[0]), "");
  press_key(server.connection(), window, XK_F1);
  press_key(server.connection(), window, XK_Left);
  press_key(server.connection(), window, XK_l, true);
  press_key(server.connection(), window, XK_n);
  // Only the last page is awaited. A wait after a key that leaves the page as it was would succeed
  // at once, before the viewer had even read the key.
  ASSERT_EQ(wait_for_frame(server.connection(), window, frames[4]), "");
}

TEST_P(EndToEnd, DefaultImageAndExtraArguments) {
  const Bytes first = noise(3000);
  scratch.write("qk_rom.qk", first);
  // Without an argument the viewer looks for qk_rom.qk in its working directory, hence the scratch
  // directory as the last argument.
  viewer.emplace(std::vector<std::string>{TILEVIEW_PATH}, server.name(), scratch.path());
  ASSERT_NO_FATAL_FAILURE(await_window());
  EXPECT_EQ(window_title(server.connection(), window), "tileview - qk_rom.qk - 21x35");
  ASSERT_EQ(wait_for_frame(server.connection(), window, replay(first, {})[0]), "");
  press_key(server.connection(), window, XK_Escape);
  expect_clean_exit();

  // A constant byte gives a page unlike the noise of the first image. qk_rom.qk still exists and
  // is passed as the second argument, so a viewer that opened it instead would fail on both title
  // and page.
  const Bytes other(500, 0xE4);
  const std::string path = scratch.write("other.bin", other);
  viewer.emplace(std::vector<std::string>{TILEVIEW_PATH, path, "qk_rom.qk", "more"}, server.name(),
                 scratch.path());
  ASSERT_NO_FATAL_FAILURE(await_window());
  EXPECT_EQ(window_title(server.connection(), window), "tileview - other.bin - 21x35");
  ASSERT_EQ(wait_for_frame(server.connection(), window, replay(other, {})[0]), "");
}

// `tileview /dev/stdin < rom` from a pipe: read whole at start-up, then moved through,
// backwards too, like a file of those bytes.
TEST_P(EndToEnd, ImageFromAPipe) {
  const Bytes bytes = noise(25000);
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0); // the viewer must not hold the writing end

  viewer.emplace(std::vector<std::string>{TILEVIEW_PATH, "/dev/stdin"}, server.name(), ".", fds[0]);
  std::string written(bytes.begin(), bytes.end());
  ASSERT_EQ(write(fds[1], written.data(), written.size()), static_cast<ssize_t>(written.size()));
  // The reader sees the end of the stream only once every writing end is closed.
  close(fds[1]);
  ASSERT_NO_FATAL_FAILURE(await_window());
  const std::string typed = "DUd z";
  const std::vector<Frame> frames = replay(bytes, codes_of(typed));
  ASSERT_EQ(wait_for_frame(server.connection(), window, frames[0]), "");
  for (std::size_t i = 0; i < typed.size(); ++i) {
    type_char(server.connection(), window, typed[i]);
    // frames[0] is the page before any key, so key i leads to frames[i + 1].
    ASSERT_EQ(wait_for_frame(server.connection(), window, frames[i + 1]), "") << "key " << i;
  }
}

// Keys typed faster than pages draw wait in the library's buffer and are all applied in order.
TEST_P(EndToEnd, SixtyKeysAtOnce) {
  const Bytes bytes = noise(40000);
  std::string typed;
  for (int i = 0; i < 60; ++i)
    typed += "nD z2l4u3m1d"[i % 12];
  const std::vector<Frame> frames = replay(bytes, codes_of(typed));
  ASSERT_NO_FATAL_FAILURE(start(bytes));
  ASSERT_EQ(wait_for_frame(server.connection(), window, frames[0]), "");
  // No wait between keys, and only the frame after the sixtieth is compared, because the viewer
  // may draw several keys' moves in one page.
  for (char c : typed)
    type_char(server.connection(), window, c);
  EXPECT_EQ(wait_for_frame(server.connection(), window, frames.back()), "");
}

// SIGINT, SIGTERM and SIGHUP end the viewer at once, by that signal, without a core dump or
// a word on standard error, and its window goes with it.
TEST_P(EndToEnd, EndingSignals) {
  const Bytes bytes = noise(5000);
  for (int number : {SIGINT, SIGTERM, SIGHUP}) {
    ASSERT_NO_FATAL_FAILURE(start(bytes));
    ASSERT_EQ(wait_for_frame(server.connection(), window, replay(bytes, {})[0]), "");
    // Typed without waiting, so that the signal can arrive while keys are still pending.
    for (char c : std::string("nnnnnnnnnnnnnnnnnnnn"))
      type_char(server.connection(), window, c);
    kill(viewer->pid(), number);
    // Death by a signal is reported as 128 plus its number, as shells do: 130 for SIGINT, 143 for
    // SIGTERM, 129 for SIGHUP.
    EXPECT_EQ(viewer->wait_exit(), 128 + number) << strsignal(number);
    EXPECT_EQ(viewer->standard_error(), "") << strsignal(number);
    // The next round uses the same server, and a leftover window could be taken for the new
    // viewer's.
    EXPECT_TRUE(wait_until_no_window(server.connection()))
        << strsignal(number) << ": a window is left behind";
  }
}

// The page on screen follows the file the path names, with no key, however another program
// rebuilds it; the view stays where the keys put it.
TEST_P(EndToEnd, RedrawsWhenTheFileChanges) {
  const Bytes first = noise(20000);
  ASSERT_NO_FATAL_FAILURE(start(first));
  const std::string path = scratch.path() + "/image.bin";
  // Moves the view off its starting place, so that a reload which reset the view would show the
  // wrong page.
  type_char(server.connection(), window, 'n');
  const auto after_n = [](const Bytes &bytes) {
    ModelScreen model(bytes);
    model.press('n');
    return model.frame();
  };
  ASSERT_EQ(wait_for_frame(server.connection(), window, after_n(first)), "");
  // `make` alters the file on disk, and `bytes` is the whole content expected afterwards, from
  // which the frame is computed.
  struct Change {
    const char *what;
    std::function<void(const Bytes &)> make;
    Bytes bytes;
  };
  const Bytes replacement = noise(9000);
  Bytes patched = first;
  std::fill(patched.begin() + 100, patched.begin() + 3000, 0xE4);
  const Change changes[] = {
      {"written in place",
       [&](const Bytes &bytes) {
         // Opening for both input and output keeps the existing content and the same file; output
         // alone would truncate it to nothing. The destructor flushes the bytes when the lambda
         // ends.
         std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
         out.seekp(100);
         for (std::size_t i = 100; i < 3000; ++i)
           out.put(static_cast<char>(bytes[i]));
       },
       patched},
      {"replaced by a file renamed over it",
       [&](const Bytes &bytes) {
         scratch.write("image.bin.new", bytes);
         // After the rename the path names a different file, so following the file that was first
         // opened would not be enough.
         ASSERT_EQ(rename((path + ".new").c_str(), path.c_str()), 0);
       },
       replacement},
      {"truncated", [&](const Bytes &) { ASSERT_EQ(truncate(path.c_str(), 700), 0); },
       Bytes(replacement.begin(), replacement.begin() + 700)},
      {"removed and created anew",
       [&](const Bytes &bytes) {
         // For a moment the path names nothing, and the viewer has to live through that.
         ASSERT_EQ(unlink(path.c_str()), 0);
         scratch.write("image.bin", bytes);
       },
       Bytes(12000, 0x1B)},
  };
  // The order matters, as each change starts from what the last one left: the truncated case
  // expects the first 700 bytes of the replacement that was renamed into place just before.
  for (const Change &change : changes) {
    ASSERT_NO_FATAL_FAILURE(change.make(change.bytes)) << change.what;
    ASSERT_EQ(wait_for_frame(server.connection(), window, after_n(change.bytes)), "")
        << change.what;
  }
  press_key(server.connection(), window, XK_Escape);
  expect_clean_exit();
}

// A producer that sends its bytes late, in pieces: the window opens before the first byte,
// each piece shows as it comes, with no key, and keys work on what has come.
TEST_P(EndToEnd, StreamThatArrivesLate) {
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  viewer.emplace(std::vector<std::string>{TILEVIEW_PATH, "/dev/stdin"}, server.name(), ".", fds[0]);
  ASSERT_NO_FATAL_FAILURE(await_window());
  // The model of an empty image gives the page to expect before anything is written.
  ASSERT_EQ(wait_for_frame(server.connection(), window, replay({}, {})[0]), "") << "no byte yet";
  const Bytes bytes = noise(25000);
  for (const auto &[from, to] : {std::pair{0, 3000}, {3000, 5000}, {5000, 25000}}) {
    const std::string piece(bytes.begin() + from, bytes.begin() + to);
    ASSERT_EQ(write(fds[1], piece.data(), piece.size()), static_cast<ssize_t>(piece.size()));
    // The page is compared with everything sent so far, not with the piece alone: after the second
    // piece that is bytes 0 to 4999.
    const Bytes arrived(bytes.begin(), bytes.begin() + to);
    ASSERT_EQ(wait_for_frame(server.connection(), window, replay(arrived, {})[0]), "")
        << "after " << to << " bytes";
  }
  close(fds[1]);
  type_char(server.connection(), window, 'D');
  ASSERT_EQ(wait_for_frame(server.connection(), window, replay(bytes, {'D'})[1]), "");
  press_key(server.connection(), window, XK_Escape);
  expect_clean_exit();
}

// Escape, the close button and an ending signal end the viewer while a stream is held open
// and sends nothing.
TEST_P(EndToEnd, QuitsWhileAStreamSendsNothing) {
  struct Quit {
    const char *what;
    std::function<void()> make;
    int status;
  };
  // The lambdas capture `this`, so they act on the window and process of the current round, not on
  // those present when the table was built.
  const Quit quits[] = {
      {"Escape", [this] { press_key(server.connection(), window, XK_Escape); }, 0},
      {"the close button", [this] { send_close_request(server.connection(), window); }, 0},
      {"SIGTERM", [this] { kill(viewer->pid(), SIGTERM); }, 128 + SIGTERM},
  };
  for (const Quit &quit : quits) {
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    viewer.emplace(std::vector<std::string>{TILEVIEW_PATH, "/dev/stdin"}, server.name(), ".",
                   fds[0]);
    ASSERT_NO_FATAL_FAILURE(await_window());
    ASSERT_EQ(wait_for_frame(server.connection(), window, replay({}, {})[0]), "") << quit.what;
    quit.make();
    EXPECT_EQ(viewer->wait_exit(), quit.status) << quit.what;
    EXPECT_EQ(viewer->standard_error(), "") << quit.what;
    // Closed only after the viewer has ended; an earlier close would give it an end of stream, and
    // the test would no longer cover a silent producer.
    close(fds[1]);
  }
}

// A FIFO that no program writes yet opens its window; a writer that comes later is shown.
TEST_P(EndToEnd, FifoWithNoWriterYet) {
  const std::string fifo = scratch.path() + "/stream";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  viewer.emplace(std::vector<std::string>{TILEVIEW_PATH, fifo}, server.name());
  ASSERT_NO_FATAL_FAILURE(await_window());
  ASSERT_EQ(wait_for_frame(server.connection(), window, replay({}, {})[0]), "");
  const Bytes bytes = noise(8000);
  // Opening a FIFO for writing blocks until some process has it open for reading, so this returns
  // only because the viewer already reads it or comes to do so.
  const int to = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(to, 0);
  const std::string written(bytes.begin(), bytes.end());
  ASSERT_EQ(write(to, written.data(), written.size()), static_cast<ssize_t>(written.size()));
  close(to);
  ASSERT_EQ(wait_for_frame(server.connection(), window, replay(bytes, {})[0]), "");
  press_key(server.connection(), window, XK_Escape);
  expect_clean_exit();
}

// `producer | tileview /dev/stdin` past 2 GiB: once the viewer has kept 2 GiB the producer's
// writes fail at once (EPIPE), while the window stays open and shows the bytes it kept.
TEST(LongStream, ProducerGetsItsEndAtTheCap) {
  XServer server(640, 480);
  // Otherwise the first write to a pipe without readers would kill the test process instead of
  // returning EPIPE. The setting is process-wide and is made before the thread starts.
  std::signal(SIGPIPE, SIG_IGN);
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  Process viewer({TILEVIEW_PATH, "/dev/stdin"}, server.name(), ".", fds[0]);
  // 65536 bytes, so 32768 whole pieces make up 2 GiB.
  const Bytes bytes = noise(1 << 16);
  const std::string piece(bytes.begin(), bytes.end());
  // Shared between the producer thread and the polling loop below, hence atomic; `failure` stays 0
  // until a write fails.
  std::atomic<long long> written = 0;
  std::atomic<int> failure = 0;
  std::thread producer([&] {
    for (;;) {
      const ssize_t wrote = write(fds[1], piece.data(), piece.size());
      if (wrote < 0) {
        failure = errno;
        return;
      }
      written += wrote;
    }
  });
  const auto until = Clock::now() + std::chrono::minutes(3);
  while (failure == 0 && viewer.running() && Clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Recorded before the descriptor is closed, since the close could itself make a write fail and
  // look like the end the test waits for.
  const bool ended = failure != 0;
  if (!ended)
    close(fds[1]); // lets the producer go, so that it can be joined
  producer.join();
  close(fds[1]);
  EXPECT_TRUE(ended) << "the producer was still blocked after " << written << " bytes";
  EXPECT_EQ(failure, EPIPE);
  // At least 2 GiB and not exactly, because bytes that the pipe accepted but the viewer did not
  // keep are counted too.
  EXPECT_GE(written, 2147483648LL);
  ASSERT_TRUE(viewer.running()) << viewer.standard_error();
  const auto window = wait_for_window(server.connection(), viewer);
  ASSERT_TRUE(window);
  // The stream repeats one piece, so the model needs only that piece to give the first page.
  EXPECT_EQ(wait_for_frame(server.connection(), *window, replay(bytes, {})[0]), "");
  press_key(server.connection(), *window, XK_Escape);
  EXPECT_EQ(viewer.wait_exit(), 0);
  EXPECT_EQ(viewer.standard_error(),
            "tileview: /dev/stdin: showing the first 2 GiB of the stream\n");
}

// Every TEST_P above runs once for each of the two desktops, and the test name carries the factor.
INSTANTIATE_TEST_SUITE_P(Factors, EndToEnd,
                         ::testing::Values(Desktop{640, 480, 1}, Desktop{1024, 768, 2}),
                         [](const auto &info) { return factor_name(info.param.factor); });

struct ErrorCase {
  const char *what;
  std::vector<std::string> arguments;
  std::string display; // "" for none, "ours" for the test's own server
  // Compared as a prefix, so an entry may stop where the rest of the message depends on the X
  // library or the system.
  std::string want;
};

// Each refusal prints one line, exits 1 and opens no window.
TEST(ErrorExits, OneLineAndStatusOne) {
  ScratchDirectory scratch;
  const std::string image = scratch.write("image.bin", noise(100));
  const std::string missing = scratch.path() + "/missing.bin";
  // The case with neither file nor display expects the file's error, which fixes the order: the
  // image is opened before the display. The odd name holds real control bytes, while its expected
  // text spells them as backslash escapes, so its newline does not count as a second line.
  const ErrorCase cases[] = {
      {"missing file",
       {missing},
       "ours",
       "tileview: cannot open '" + missing + "': No such file or directory\n"},
      {"no argument and no qk_rom.qk",
       {},
       "ours",
       "tileview: cannot open 'qk_rom.qk': No such file or directory\n"},
      {"a directory",
       {scratch.path()},
       "ours",
       "tileview: cannot open '" + scratch.path() + "': Is a directory\n"},
      {"missing file and no display either",
       {missing},
       "",
       "tileview: cannot open '" + missing + "': No such file or directory\n"},
      {"a name that would retitle and clear the terminal",
       {scratch.path() + "/two\nlines\033]0;title\a\033[2J.bin"},
       "ours",
       "tileview: cannot open '" + scratch.path() +
           "/two\\nlines\\033]0;title\\a\\033[2J.bin': No such file or directory\n"},
      {"no display",
       {image},
       "",
       "tileview: cannot set up the display: no X display: DISPLAY is not set\n"},
      {"a display that is not there", {image}, ":4242", "tileview: cannot set up the display: "},
  };
  XServer server(640, 480);
  for (const ErrorCase &c : cases) {
    std::vector<std::string> argv{TILEVIEW_PATH};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    // Runs in the scratch directory, which holds no qk_rom.qk, so the case without arguments must
    // fail.
    Process viewer(argv, c.display == "ours" ? server.name() : c.display, scratch.path());
    EXPECT_EQ(viewer.wait_exit(), 1) << c.what;
    const std::string said = viewer.standard_error();
    EXPECT_EQ(said.substr(0, c.want.size()), c.want) << c.what;
    // The prefix check alone would let further lines through; this one holds the output to a
    // single line.
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << c.what << ": " << said;
    EXPECT_FALSE(wait_for_window(server.connection(), viewer)) << c.what;
  }
}

} // namespace
