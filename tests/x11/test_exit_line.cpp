// The line printed at exit: the real tileview on a private Xvfb with its standard output on
// a pseudo-terminal, moved with real keys, then ended by Escape, the close button or a
// signal. Only the user's quit, and only on a terminal, prints the command of the view.
#include <algorithm>
#include <csignal>
#include <fstream>

#include <X11/keysym.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include "model.h"
#include "x_session.h"

namespace {

// Both ends of a pseudo-terminal, the far end kept open by the test so that what the
// program wrote stays readable after it has ended.
class Terminal {
public:
  Terminal() {
    if (openpty(&near_, &far_, nullptr, nullptr, nullptr) == 0)
      fcntl(near_, F_SETFD, FD_CLOEXEC);
  }
  ~Terminal() {
    close(near_);
    close(far_);
  }
  Terminal(const Terminal &) = delete;
  Terminal &operator=(const Terminal &) = delete;
  int far_copy() const { return dup(far_); } // for the program's standard output
  // Everything written so far; call once the writer has ended. The terminal passes bytes
  // on in order but not at once, so a mark of the test's own is written after them and
  // read up to.
  std::string written() const {
    const std::string mark = "--end of the test--";
    if (write(far_, mark.data(), mark.size()) != static_cast<ssize_t>(mark.size()))
      return "cannot write to the terminal";
    std::string text;
    const auto until = Clock::now() + deadline;
    while (text.find(mark) == std::string::npos && Clock::now() < until) {
      pollfd ready{near_, POLLIN, 0};
      char chunk[256];
      const ssize_t got = poll(&ready, 1, 100) == 1 ? read(near_, chunk, sizeof chunk) : 0;
      text.append(chunk, static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
    }
    return text.substr(0, text.find(mark));
  }

private:
  int near_ = -1, far_ = -1;
};

class ExitLine : public ::testing::Test {
protected:
  ExitLine() : server(640, 480) {
    char path[] = "/tmp/tileview-exit-XXXXXX";
    directory = mkdtemp(path);
    image = directory + "/my rom.bin";
    std::ofstream out(image, std::ios::binary);
    for (int byte : bytes)
      out.put(static_cast<char>(byte));
  }
  ~ExitLine() override { std::system(("rm -rf '" + directory + "'").c_str()); }

  // Starts the viewer with `options` before the image, standard output on `output` (the
  // default file when -1), and waits until it shows `first` (320 x 200 indices).
  void start(const std::vector<std::string> &options, int output, const std::vector<int> &first) {
    std::vector<std::string> argv{TILEVIEW_PATH};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(image);
    viewer.emplace(argv, server.name(), directory, -1, output);
    ASSERT_NE(server.connection(), nullptr) << "Xvfb did not start";
    const auto found = wait_for_window(server.connection(), *viewer);
    ASSERT_TRUE(found) << "no window; stderr: " << viewer->standard_error();
    window = *found;
    ASSERT_EQ(wait_for_frame(server.connection(), window, first), "") << "first page";
  }

  // Types `keys`, checking each frame against `model` on the way.
  void type(const std::string &keys, ModelScreen &model) {
    for (const char key : keys) {
      type_char(server.connection(), window, key);
      model.press(key);
      ASSERT_EQ(wait_for_frame(server.connection(), window, model.frame()), "") << key;
    }
  }

  const Bytes bytes = noise(20000);
  XServer server;
  std::string directory, image;
  std::optional<Process> viewer;
  ViewerWindow window;
};

ViewState view_of(std::int32_t offset, int rows = max_rows) {
  return {offset, rows, max_cols, gap_pitch};
}

TEST_F(ExitLine, EscapeOnATerminalPrintsTheView) {
  Terminal terminal;
  ModelScreen model(bytes, view_of(0x100, 5));
  ASSERT_NO_FATAL_FAILURE(start({"--offset=0x100", "-r", "5"}, terminal.far_copy(), model.frame()));
  ASSERT_NO_FATAL_FAILURE(type("n4l", model));
  press_key(server.connection(), window, XK_Escape);
  ASSERT_EQ(viewer->wait_exit(), 0) << viewer->standard_error();
  EXPECT_EQ(viewer->standard_error(), "");
  // The terminal turns "\n" into "\r\n".
  EXPECT_EQ(terminal.written(),
            "tileview --offset=0x110 --rows=5 --cols=34 --packed '" + image + "'\r\n");
}

TEST_F(ExitLine, CloseButtonOnATerminalPrintsTheView) {
  Terminal terminal;
  ModelScreen model(bytes);
  ASSERT_NO_FATAL_FAILURE(start({}, terminal.far_copy(), model.frame()));
  ASSERT_NO_FATAL_FAILURE(type("zz", model));
  send_close_request(server.connection(), window);
  ASSERT_EQ(viewer->wait_exit(), 0) << viewer->standard_error();
  EXPECT_EQ(terminal.written(), "tileview --offset=-0x2 '" + image + "'\r\n");
}

TEST_F(ExitLine, NothingWhenStandardOutputIsAFile) {
  ModelScreen model(bytes);
  ASSERT_NO_FATAL_FAILURE(start({}, -1, model.frame()));
  ASSERT_NO_FATAL_FAILURE(type("d", model));
  press_key(server.connection(), window, XK_Escape);
  ASSERT_EQ(viewer->wait_exit(), 0) << viewer->standard_error();
  EXPECT_EQ(viewer->standard_output(), "");
}

TEST_F(ExitLine, NothingAfterASignal) {
  Terminal terminal;
  ModelScreen model(bytes);
  ASSERT_NO_FATAL_FAILURE(start({}, terminal.far_copy(), model.frame()));
  ASSERT_NO_FATAL_FAILURE(type("d", model));
  kill(viewer->pid(), SIGTERM);
  ASSERT_EQ(viewer->wait_exit(), 128 + SIGTERM);
  EXPECT_EQ(terminal.written(), "");
}

} // namespace
