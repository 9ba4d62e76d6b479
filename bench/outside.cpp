// What the user sees, measured from outside the program: a second X client types a key
// through XTest and reads the screen back until the frame changes, and times exec until the
// first frame's red shows at 0, 0. tileview and the bare Xlib floor (floor_x11.cpp) take
// turns, A B B A, each run on a fresh Xvfb. Start with BM_outside.
#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <benchmark/benchmark.h>
#include <sched.h>

#include "outside.h"
#include "x_session.h"

namespace {

constexpr unsigned long tile_area_red = 0xCB0000;
constexpr int rounds = 5;        // runs of each program per desktop
constexpr int keys_per_run = 20; // 'n' and 'm' in turn: forward a tile, back a tile

// What one run of one program showed.
struct Sample {
  double exec_to_first_frame_ms = 0;
  std::vector<double> key_to_pixels_ms;
  long peak_kib = 0;
};

// Where the processes of a run go: the X server and this client, which take turns on every
// probe, on the first core this process may use, the program alone on the second; the cores
// as they were once the run is done. Left to the scheduler, the three landed anywhere among
// the cores from run to run, and a run's ratio moved by 0.3 and more with them; this way both
// programs meet the same cores in every run. With a single core, nothing moves.
class RunCores {
public:
  RunCores() {
    sched_getaffinity(0, sizeof allowed_, &allowed_);
    for (int core = 0; core < CPU_SETSIZE && found_ < 2; ++core)
      if (CPU_ISSET(core, &allowed_))
        cores_[found_++] = core;
  }
  ~RunCores() { sched_setaffinity(0, sizeof allowed_, &allowed_); }
  RunCores(const RunCores &) = delete;
  RunCores &operator=(const RunCores &) = delete;

  // What this thread starts from now on, and this thread itself, on the first core.
  void server_and_client() { only(cores_[0]); }
  // What this thread starts from now on on the second core.
  void program() { only(cores_[1]); }

private:
  void only(int core) {
    if (found_ < 2)
      return;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(core, &one);
    sched_setaffinity(0, sizeof one, &one);
  }
  cpu_set_t allowed_{};
  int cores_[2] = {0, 0};
  int found_ = 0;
};

double milliseconds_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Runs `argv` on a fresh server of `desktop`: exec to the first frame, then each key to the
// moment the probe pixel changes. The probe is logical pixel 1, 1, the first tile's first
// pixel, which both programs change on every key; every frame is one put, so when one
// pixel of it shows, all of it does.
Sample measure(const std::vector<std::string> &argv, const OutsideDesktop &desktop) {
  Sample sample;
  RunCores cores;
  cores.server_and_client();
  XServer server(desktop.width, desktop.height);
  Display *display = server.connection();
  if (display == nullptr)
    return sample;
  cores.program();
  const auto start = Clock::now();
  Process program(argv, server.name());
  cores.server_and_client();
  while (screen_pixel(display, 0, 0) != tile_area_red && Clock::now() - start < deadline)
    ;
  sample.exec_to_first_frame_ms = milliseconds_since(start);
  const auto window = wait_for_window(display, program);
  if (!window)
    return sample;
  XSetInputFocus(display, window->id, RevertToPointerRoot, CurrentTime);
  sample.key_to_pixels_ms = time_keys(display, desktop.factor, keys_per_run);
  sample.peak_kib = peak_resident_kib(program.pid());
  press_key(display, *window, XK_Escape);
  program.wait_exit();
  return sample;
}

double median(std::vector<double> values) {
  if (values.empty())
    return 0;
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

// Every sample of both programs, taken in turns.
void BM_outside(benchmark::State &state, OutsideDesktop desktop) {
  const std::string image = bench_image_path();
  const std::vector<std::string> programs[] = {
      {bench_tileview_path(), image},
      {bench_floor_path(), std::to_string(desktop.factor)},
  };
  std::vector<double> exec[2], key[2], peak[2];
  for (auto _ : state)
    for (int round = 0; round < rounds; ++round)
      for (int turn = 0; turn < 2; ++turn) {
        // A B, then B A: neither program always runs first, right after the other's server
        // has gone.
        const int which = round % 2 == 0 ? turn : 1 - turn;
        const Sample sample = measure(programs[which], desktop);
        if (sample.key_to_pixels_ms.size() != keys_per_run) {
          state.SkipWithError("no window, or no first frame");
          return;
        }
        exec[which].push_back(sample.exec_to_first_frame_ms);
        key[which].insert(key[which].end(), sample.key_to_pixels_ms.begin(),
                          sample.key_to_pixels_ms.end());
        peak[which].push_back(static_cast<double>(sample.peak_kib));
      }
  const char *names[] = {"tileview", "floor"};
  for (int which = 0; which < 2; ++which) {
    state.counters[std::string("key_to_pixels_ms_") + names[which]] = median(key[which]);
    state.counters[std::string("exec_to_first_frame_ms_") + names[which]] = median(exec[which]);
    state.counters[std::string("peak_KiB_") + names[which]] = median(peak[which]);
  }
}

} // namespace

unsigned long screen_pixel(Display *display, int x, int y) {
  XImage *image = XGetImage(display, DefaultRootWindow(display), x, y, 1, 1, AllPlanes, ZPixmap);
  if (image == nullptr)
    return ~0ul;
  const unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
  XDestroyImage(image);
  return pixel;
}

void register_outside_benchmarks() {
  for (const OutsideDesktop desktop : {OutsideDesktop{3440, 2140, 8}, OutsideDesktop{1920, 1080, 4},
                                       OutsideDesktop{900, 600, 2}, OutsideDesktop{400, 300, 1}})
    benchmark::RegisterBenchmark(("outside/factor" + std::to_string(desktop.factor)).c_str(),
                                 BM_outside, desktop)
        ->Iterations(1)
        ->Repetitions(1)
        ->Unit(benchmark::kMillisecond);
}

// Types 'n' and 'm' in turn, `count` keys, each timed until logical pixel 1, 1 (window pixel
// `factor`, `factor`) changes; the window has the focus.
std::vector<double> time_keys(Display *display, int factor, int count) {
  std::vector<double> ms;
  const KeyCode keys[] = {XKeysymToKeycode(display, XK_n), XKeysymToKeycode(display, XK_m)};
  for (int i = 0; i < count; ++i) {
    const unsigned long before = screen_pixel(display, factor, factor);
    const auto pressed = Clock::now();
    XTestFakeKeyEvent(display, keys[i % 2], True, CurrentTime);
    XTestFakeKeyEvent(display, keys[i % 2], False, CurrentTime);
    XFlush(display);
    while (screen_pixel(display, factor, factor) == before && Clock::now() - pressed < deadline)
      ;
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - pressed).count());
  }
  return ms;
}
