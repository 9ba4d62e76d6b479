// The line printed at exit: the real tileview on a private Xvfb with its standard output on
// a pseudo-terminal, moved with real keys, then ended by Escape, the close button or a
// signal. Only the user's quit, and only on a terminal, prints the command of the view, and
// that line, with --png added, exports the same view through sh, dash, bash -c and an
// interactive bash on a terminal, however odd the file's name.
#include <algorithm>
#include <csignal>
#include <fstream>
#include <iterator>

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
  // Types `text` as a user would, from the near end.
  bool type(const std::string &text) const {
    return write(near_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  }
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

// Names whose bytes a shell or a terminal would change: control bytes, bytes of no UTF-8
// character, C1 controls, a leading dash, a newline at the end.
const std::string odd_names[] = {
    "new\nline.bin",   "\xe7",    "bad\xff\xfe.bin", "\x9b",
    "tab\there's.bin", "\033[2J", "-dash.bin",       "r\xc3\xb6m!.bin",
    "csi\xc2\x9b.bin", "ends\n",
};

// The line printed after Escape for the image `name` in the test's directory, as typed back:
// without the terminal's "\r" before each "\n" and the one ending it.
std::string exit_line_for(const std::string &name, const Bytes &bytes, XServer &server,
                          const std::string &directory) {
  std::ofstream(directory + "/" + name, std::ios::binary)
      << std::string(bytes.begin(), bytes.end());
  Terminal terminal;
  Process viewer({TILEVIEW_PATH, "--", name}, server.name(), directory, -1, terminal.far_copy());
  const auto window = wait_for_window(server.connection(), viewer);
  if (!window)
    return "no window: " + viewer.standard_error();
  if (const std::string wrong =
          wait_for_frame(server.connection(), *window, ModelScreen(bytes).frame());
      !wrong.empty())
    return "first page: " + wrong;
  press_key(server.connection(), *window, XK_Escape);
  if (viewer.wait_exit() != 0)
    return "exit: " + viewer.standard_error();
  std::string line;
  for (const char c : terminal.written())
    if (c != '\r')
      line += c;
  return line.ends_with('\n') ? line.substr(0, line.size() - 1) : line;
}

TEST_F(ExitLine, OddNamesComeBackThroughEveryShell) {
  const std::string program = "'" + std::string(TILEVIEW_PATH) + "'";
  for (const std::string &name : odd_names) {
    const std::string line = exit_line_for(name, bytes, server, directory);
    ASSERT_TRUE(line.starts_with("tileview ")) << line;
    const std::string command = program + line.substr(8) + " --png=out.png";
    const std::string out = directory + "/out.png";
    for (const char *shell : {"/bin/sh", "/bin/dash", "/bin/bash"}) {
      Process run({shell, "-c", command}, "", directory);
      EXPECT_EQ(run.wait_exit(), 0) << shell << " -c " << line << ": " << run.standard_error();
      EXPECT_EQ(unlink(out.c_str()), 0) << shell << " -c " << line << ": no PNG";
    }
    // Typed into bash with readline, in a UTF-8 locale, as a user pastes it.
    Terminal terminal;
    Process bash(
        {"/usr/bin/env", "LC_ALL=C.UTF-8", "TERM=dumb", "/bin/bash", "--norc", "--noprofile", "-i"},
        "", directory, terminal.far_copy(), terminal.far_copy());
    ASSERT_TRUE(terminal.type(command + "; exit $?\n")) << line;
    EXPECT_EQ(bash.wait_exit(), 0) << "bash -i: " << line << ": " << bash.standard_error();
    EXPECT_EQ(unlink(out.c_str()), 0) << "bash -i: " << line << ": no PNG";
  }
}

std::string file_contents(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A file dropped on the window, with a quote and a space in its name, is the one the line
// names, from the view the keys made; pasted into sh with --png added, the line writes the page
// that the same view of the dropped file exports.
TEST_F(ExitLine, AfterADropTheLineNamesTheDroppedFile) {
  Terminal terminal;
  ModelScreen model(bytes, view_of(0x100, 5));
  ASSERT_NO_FATAL_FAILURE(start({"--offset=0x100", "-r", "5"}, terminal.far_copy(), model.frame()));
  ASSERT_NO_FATAL_FAILURE(type("n", model));
  Bytes second(20000);
  for (std::size_t i = 0; i < second.size(); ++i)
    second[i] = static_cast<int>(i * 7 % 256);
  const std::string dropped = directory + "/it's a drop.bin";
  std::ofstream(dropped, std::ios::binary) << std::string(second.begin(), second.end());
  bool accepted = false;
  ASSERT_TRUE(drop_on_window(server.name(), window, file_uri(dropped) + "\r\n", accepted));
  EXPECT_TRUE(accepted);
  ASSERT_EQ(
      wait_for_frame(server.connection(), window, ModelScreen(second, view_of(0x110, 5)).frame()),
      "")
      << "the dropped file";
  press_key(server.connection(), window, XK_Escape);
  ASSERT_EQ(viewer->wait_exit(), 0) << viewer->standard_error();
  const std::string line =
      "tileview --offset=0x110 --rows=5 '" + directory + "/it'\\''s a drop.bin'";
  ASSERT_EQ(terminal.written(), line + "\r\n");

  const std::string program = "'" + std::string(TILEVIEW_PATH) + "'";
  Process pasted({"/bin/sh", "-c", program + line.substr(8) + " --png=pasted.png"}, "", directory);
  ASSERT_EQ(pasted.wait_exit(), 0) << line << ": " << pasted.standard_error();
  Process wanted({TILEVIEW_PATH, "--offset=0x110", "--rows=5", "--png=wanted.png", dropped}, "",
                 directory);
  ASSERT_EQ(wanted.wait_exit(), 0) << wanted.standard_error();
  const std::string png = file_contents(directory + "/wanted.png");
  EXPECT_GT(png.size(), 100u);
  EXPECT_TRUE(file_contents(directory + "/pasted.png") == png) << "the pasted line's PNG differs";
}

} // namespace
