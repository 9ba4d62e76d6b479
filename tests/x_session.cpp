// End-to-end helpers: see x_session.h.
#include "x_session.h"

#include <cctype>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int logical_width = 320;
constexpr int logical_height = 200;

void pause_briefly() {
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// In a forked child: runs `argv`, which ends when the test program does, however it ends.
[[noreturn]] void exec_or_die(const std::vector<std::string> &argv) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  std::vector<char *> args;
  for (const std::string &arg : argv)
    args.push_back(const_cast<char *>(arg.c_str()));
  args.push_back(nullptr);
  execvp(args[0], args.data());
  _exit(127);
}

// The palette as the window shows it at 24 bits: 6-bit components widened by the library.
int palette_index(unsigned long rgb) {
  static const std::map<unsigned long, int> colours = {
      {0x000000, 0}, {0x414141, 1}, {0x828282, 2}, {0xC3C3C3, 3}, {0xCB0000, 200}};
  const auto found = colours.find(rgb & 0xFFFFFF);
  return found == colours.end() ? -1 : found->second;
}

// Every entry from 4 to 255 is the same red, so the frame holds 200 for all of them.
int as_shown(int index) {
  return index >= 4 ? 200 : index;
}

} // namespace

XServer::XServer(int width, int height) {
  int fds[2];
  if (pipe(fds) != 0)
    return;
  pid_ = fork();
  if (pid_ == 0) {
    close(fds[0]);
    const int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, 0);
    dup2(devnull, 1);
    dup2(devnull, 2);
    exec_or_die({"Xvfb", "-displayfd", std::to_string(fds[1]), "-noreset", "-nolisten", "tcp",
                 "-screen", "0", std::to_string(width) + "x" + std::to_string(height) + "x24"});
  }
  close(fds[1]);
  std::string number;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n')
    number += c;
  close(fds[0]);
  if (number.empty())
    return;
  name_ = ":" + number;
  display_ = XOpenDisplay(name_.c_str());
  // A window that goes away between a look and a read is no reason to end the test program.
  XSetErrorHandler([](Display *, XErrorEvent *) { return 0; });
}

XServer::~XServer() {
  if (display_ != nullptr)
    XCloseDisplay(display_);
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
}

Process::Process(const std::vector<std::string> &argv, const std::string &display,
                 const std::string &directory, int input, int output) {
  char output_name[] = "/tmp/tileview-stdout-XXXXXX";
  char error_name[] = "/tmp/tileview-stderr-XXXXXX";
  const int output_fd = mkstemp(output_name);
  const int error_fd = mkstemp(error_name);
  output_path_ = output_name;
  error_path_ = error_name;
  pid_ = fork();
  if (pid_ == 0) {
    if (display.empty())
      unsetenv("DISPLAY");
    else
      setenv("DISPLAY", display.c_str(), 1);
    if (chdir(directory.c_str()) != 0)
      _exit(126);
    const int devnull = open("/dev/null", O_RDWR);
    dup2(input >= 0 ? input : devnull, 0);
    dup2(output >= 0 ? output : output_fd, 1);
    dup2(error_fd, 2);
    exec_or_die(argv);
  }
  close(output_fd);
  close(error_fd);
  if (input >= 0)
    close(input);
  if (output >= 0)
    close(output);
}

Process::~Process() {
  if (running()) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  unlink(output_path_.c_str());
  unlink(error_path_.c_str());
}

bool Process::running() {
  if (status_ || pid_ <= 0)
    return false;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) != pid_)
    return true;
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return false;
}

std::optional<int> Process::wait_exit() {
  const auto until = Clock::now() + deadline;
  while (running() && Clock::now() < until)
    pause_briefly();
  return status_;
}

namespace {

std::string contents(const std::string &path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

} // namespace

std::string Process::standard_output() const {
  return contents(output_path_);
}

std::string Process::standard_error() const {
  return contents(error_path_);
}

std::string window_title(Display *display, const ViewerWindow &window) {
  char *name = nullptr;
  if (!XFetchName(display, window.id, &name) || name == nullptr)
    return "";
  const std::string title = name;
  XFree(name);
  return title;
}

namespace {

std::optional<ViewerWindow> find_window(Display *display) {
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
    return std::nullopt;
  std::optional<ViewerWindow> found;
  for (unsigned i = 0; i < count && !found; ++i) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, children[i], &attributes) ||
        attributes.map_state != IsViewable)
      continue;
    const int factor = attributes.width / logical_width;
    if (factor >= 1 && attributes.width == factor * logical_width &&
        attributes.height == factor * logical_height)
      found = ViewerWindow{children[i], factor};
  }
  if (children != nullptr)
    XFree(children);
  return found;
}

} // namespace

std::optional<ViewerWindow> wait_for_window(Display *display, Process &viewer) {
  const auto until = Clock::now() + deadline;
  while (viewer.running() && Clock::now() < until) {
    if (auto window = find_window(display))
      return window;
    pause_briefly();
  }
  return std::nullopt;
}

std::vector<int> read_frame(Display *display, const ViewerWindow &window) {
  const int n = window.factor;
  std::vector<int> frame(logical_width * logical_height, -1);
  XImage *image = XGetImage(display, window.id, window.x, window.y, logical_width * n,
                            logical_height * n, AllPlanes, ZPixmap);
  if (image == nullptr)
    return frame;
  for (int y = 0; y < logical_height; ++y)
    for (int x = 0; x < logical_width; ++x) {
      const unsigned long first = XGetPixel(image, x * n, y * n);
      bool uniform = true;
      for (int dy = 0; dy < n && uniform; ++dy)
        for (int dx = 0; dx < n && uniform; ++dx)
          uniform = XGetPixel(image, x * n + dx, y * n + dy) == first;
      frame[y * logical_width + x] = uniform ? palette_index(first) : -1;
    }
  XDestroyImage(image);
  return frame;
}

std::string wait_for_frame(Display *display, const ViewerWindow &window,
                           const std::vector<int> &frame) {
  const auto until = Clock::now() + deadline;
  for (;;) {
    const std::vector<int> shown = read_frame(display, window);
    std::string difference;
    for (int i = 0; i < logical_width * logical_height && difference.empty(); ++i)
      if (shown[i] != as_shown(frame[i]))
        difference = "x " + std::to_string(i % logical_width) + ", y " +
                     std::to_string(i / logical_width) + ": wanted " +
                     std::to_string(as_shown(frame[i])) + ", found " + std::to_string(shown[i]);
    if (difference.empty() || Clock::now() >= until)
      return difference;
    pause_briefly();
  }
}

void press_key(Display *display, const ViewerWindow &window, unsigned long keysym, bool shift) {
  XSetInputFocus(display, window.id, RevertToPointerRoot, CurrentTime);
  const KeyCode shift_code = XKeysymToKeycode(display, XK_Shift_L);
  const KeyCode code = XKeysymToKeycode(display, keysym);
  if (shift)
    XTestFakeKeyEvent(display, shift_code, True, CurrentTime);
  XTestFakeKeyEvent(display, code, True, CurrentTime);
  XTestFakeKeyEvent(display, code, False, CurrentTime);
  if (shift)
    XTestFakeKeyEvent(display, shift_code, False, CurrentTime);
  XSync(display, False);
}

void type_char(Display *display, const ViewerWindow &window, char c) {
  const bool upper = std::isupper(static_cast<unsigned char>(c));
  const unsigned long keysym =
      c == ' ' ? XK_space : static_cast<unsigned long>(std::tolower(static_cast<unsigned char>(c)));
  press_key(display, window, keysym, upper);
}

void send_close_request(Display *display, const ViewerWindow &window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window.id;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window.id, False, NoEventMask, &event);
  XSync(display, False);
}
