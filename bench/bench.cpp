// Benchmarks of the viewer's per-key work against the least the job needs and against a
// program that draws pixel by pixel onto the window, peak memory and idle processor use of
// the real program, and (outside.cpp) what the user sees against a bare Xlib program. Needs
// DISPLAY (scripts/bench starts a private Xvfb); see README.md for what each name measures.
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <allegro.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <X11/Xutil.h>
#include <X11/keysym.h>

#include "classing.h"
#include "commands.h"
#include "outside.h"
#include "platform.h"
#include "tiles.h"
#include "viewer.h"
#include "x_session.h"

namespace {

std::vector<unsigned char> sample_bytes(std::size_t count) {
  std::vector<unsigned char> bytes(count);
  unsigned state = 2024;
  for (auto &byte : bytes) {
    state = state * 1103515245u + 12345u;
    byte = static_cast<unsigned char>(state >> 16);
  }
  return bytes;
}

std::string write_file(const std::string &name, const std::vector<unsigned char> &bytes) {
  const std::string path = "/tmp/tileview-bench-" + std::to_string(getpid()) + "-" + name;
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char *>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  return path;
}

// The least work a page needs: a table from each byte to its four pixels, and one 4-byte
// store per byte into a plain 320 x 200 array.
void BM_floor(benchmark::State &state) {
  const std::vector<unsigned char> bytes = sample_bytes(max_page_bytes);
  std::array<std::uint32_t, 256> four{};
  for (int b = 0; b < 256; ++b)
    for (int m = 0; m < 4; ++m)
      four[b] |= static_cast<std::uint32_t>((b >> (2 * m)) & 3) << (8 * m);
  std::vector<unsigned char> frame(320 * 200);
  for (auto _ : state) {
    const unsigned char *in = bytes.data();
    for (int i = 0; i < max_rows; ++i)
      for (int j = 0; j < max_cols; ++j)
        for (int k = 0; k < 8; ++k) {
          unsigned char *row = &frame[(i * 9 + 1 + k) * 320 + j * 9 + 1];
          std::memcpy(row, &four[*in++], 4);
          std::memcpy(row + 4, &four[*in++], 4);
        }
    benchmark::DoNotOptimize(frame.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_floor)->Name("floor");

void BM_draw_page(benchmark::State &state) {
  const std::string path = write_file("page.bin", sample_bytes(1 << 20));
  std::FILE *image = std::fopen(path.c_str(), "rb");
  BITMAP *logical = create_bitmap_ex(8, screen_width, screen_height);
  clear_to_color(logical, 0);
  const ViewState view;
  for (auto _ : state) {
    draw_page(logical, image, view);
    benchmark::ClobberMemory();
  }
  destroy_bitmap(logical);
  std::fclose(image);
  unlink(path.c_str());
}
BENCHMARK(BM_draw_page)->Name("draw_page");

PALETTE palette;

// The benchmarks' own connection to DISPLAY, for looking at the real program's window.
Display *outside_connection() {
  static Display *const display = XOpenDisplay(nullptr);
  return display;
}

// Opens the platform's window on a private desktop of the size that gives `factor`, unless
// it is open there already. The desktops stay up until the program ends.
bool open_window_at(int factor, std::string &error) {
  static std::map<int, std::unique_ptr<XServer>> desktops;
  static int open_factor = 0;
  if (factor == open_factor)
    return true;
  auto &desktop = desktops[factor];
  if (desktop == nullptr)
    desktop =
        factor == 1 ? std::make_unique<XServer>(400, 300) : std::make_unique<XServer>(1920, 1080);
  setenv("DISPLAY", desktop->name().c_str(), 1);
  // Xlib has one error handler for the whole process, and the platform's ends it at any
  // error: the benchmarks' own looks at windows that may be gone keep the one they had.
  const XErrorHandler own = XSetErrorHandler(nullptr);
  const bool opened = open_window("tileview bench", error);
  XSetErrorHandler(own);
  setenv("DISPLAY", DisplayString(outside_connection()), 1);
  open_factor = opened ? factor : 0;
  return opened;
}

// One turn of the loop after "n", the window at the factor in the argument (1 or 4).
void BM_key_to_frame(benchmark::State &state) {
  std::string error;
  if (!open_window_at(static_cast<int>(state.range(0)), error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  const std::string path = write_file("turn.bin", sample_bytes(1 << 22));
  std::FILE *image = std::fopen(path.c_str(), "rb");
  BITMAP *logical = create_bitmap_ex(8, screen_width, screen_height);
  ViewState view;
  qk_clear_all(logical);
  for (auto _ : state) {
    apply_key(view, 'n', logical);
    draw_status(logical, view);
    draw_page(logical, image, view);
    show(logical);
  }
  destroy_bitmap(logical);
  std::fclose(image);
  unlink(path.c_str());
}
BENCHMARK(BM_key_to_frame)->Name("key_to_frame")->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond);

// A program without a logical screen: every pixel of the page goes through putpixel onto the
// library's 8-bit X11 screen, which passes each one on to the window.
void BM_unbuffered(benchmark::State &state) {
  const std::string path = write_file("unbuffered.bin", sample_bytes(1 << 20));
  std::FILE *image = std::fopen(path.c_str(), "rb");
  set_color_depth(8);
  if (set_gfx_mode(GFX_AUTODETECT_WINDOWED, screen_width, screen_height, 0, 0) != 0) {
    state.SkipWithError(allegro_error);
    return;
  }
  set_palette(palette);
  ViewState view;
  for (auto _ : state) {
    view.offset = offset_add(view.offset, tile_bytes);
    std::fseek(image, view.offset, SEEK_SET);
    for (int i = 0; i < view.rows; ++i)
      for (int j = 0; j < view.cols; ++j)
        for (int k = 0; k < 8; ++k)
          for (int half = 0; half < 2; ++half) {
            const int byte = std::getc(image);
            for (int m = 0; m < 4; ++m)
              putpixel(screen, j * 9 + 1 + 4 * half + m, i * 9 + 1 + k, (byte >> (2 * m)) & 3);
          }
  }
  std::fclose(image);
  unlink(path.c_str());
}
BENCHMARK(BM_unbuffered)->Name("unbuffered")->Unit(benchmark::kMillisecond);

std::string tileview_path, floor_path, image_path;

} // namespace

const std::string &bench_tileview_path() {
  return tileview_path;
}
const std::string &bench_floor_path() {
  return floor_path;
}
const std::string &bench_image_path() {
  return image_path;
}

long peak_resident_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0)
      return std::stol(line.substr(6));
  return 0;
}

namespace {

// Processor time of every thread of the process so far, in nanoseconds (schedstat counts
// what a clock tick would round away), and how often it was woken.
struct Usage {
  double cpu_ns = 0;
  long wakeups = 0;
};
Usage usage(pid_t pid) {
  Usage total;
  const std::string task = "/proc/" + std::to_string(pid) + "/task/";
  for (const auto &thread : std::filesystem::directory_iterator(task)) {
    double ns = 0;
    std::ifstream(thread.path() / "schedstat") >> ns;
    total.cpu_ns += ns;
    std::ifstream status(thread.path() / "status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
        total.wakeups += std::stol(line.substr(24));
  }
  return total;
}

// The window's top-left pixel shows the tile area's red: the first frame is one put, so
// then all of it is there.
bool first_frame_shown(Display *display, const ViewerWindow &window) {
  XImage *pixel = XGetImage(display, window.id, 0, 0, 1, 1, AllPlanes, ZPixmap);
  if (pixel == nullptr)
    return false;
  const bool red = (XGetPixel(pixel, 0, 0) & 0xFFFFFF) == 0xCB0000;
  XDestroyImage(pixel);
  return red;
}

struct Run {
  long peak_kib = 0;
  double idle_cpu_percent = 0;
  double wakeups_per_second = 0;
};

// Starts the real program on `image`, waits for its window, reads its peak resident memory,
// measures its processor use while it waits for `idle_seconds`, and ends it with Escape.
Run run_viewer_once(Display *display, const std::string &image, int idle_seconds = 0) {
  Run run;
  Process viewer({tileview_path, image}, DisplayString(display));
  const auto window = wait_for_window(display, viewer);
  if (!window)
    return run;
  const auto until = Clock::now() + deadline;
  while (!first_frame_shown(display, *window) && Clock::now() < until)
    std::this_thread::yield();
  run.peak_kib = peak_resident_kib(viewer.pid());
  if (idle_seconds > 0) {
    const Usage before = usage(viewer.pid());
    std::this_thread::sleep_for(std::chrono::seconds(idle_seconds));
    const Usage after = usage(viewer.pid());
    run.idle_cpu_percent = 100.0 * (after.cpu_ns - before.cpu_ns) / (1e9 * idle_seconds);
    run.wakeups_per_second = static_cast<double>(after.wakeups - before.wakeups) / idle_seconds;
  }
  press_key(display, *window, XK_Escape);
  viewer.wait_exit();
  return run;
}

// The real program's window is found as the one window of its size, so the benchmarks' own
// window goes first.
void close_own_window() {
  set_gfx_mode(GFX_TEXT, 0, 0, 0, 0);
}

// Peak resident memory of the whole process with a small file and a 3 GiB sparse one, on the
// 1920 x 1080 desktop (factor 4).
void BM_peak_memory(benchmark::State &state, bool large) {
  close_own_window();
  const std::string path = write_file(large ? "sparse.bin" : "small.bin", sample_bytes(16 << 10));
  if (large && truncate(path.c_str(), 3LL << 30) != 0) {
    state.SkipWithError(std::strerror(errno));
    return;
  }
  long peak = 0;
  for (auto _ : state)
    peak = run_viewer_once(outside_connection(), path).peak_kib;
  state.counters["peak_KiB"] = static_cast<double>(peak);
  unlink(path.c_str());
}
BENCHMARK_CAPTURE(BM_peak_memory, 16KiB, false)->Name("peak_memory/16KiB")->Iterations(1);
BENCHMARK_CAPTURE(BM_peak_memory, 3GiB, true)->Name("peak_memory/3GiB")->Iterations(1);

// Processor use of the whole process over 3 s of waiting for a key.
void BM_idle_cpu(benchmark::State &state) {
  close_own_window();
  const std::string path = write_file("idle.bin", sample_bytes(16 << 10));
  Run run;
  for (auto _ : state)
    run = run_viewer_once(outside_connection(), path, 3);
  state.counters["cpu_percent"] = run.idle_cpu_percent;
  state.counters["wakeups_per_s"] = run.wakeups_per_second;
  unlink(path.c_str());
}
BENCHMARK(BM_idle_cpu)->Name("idle_cpu")->Iterations(1)->Repetitions(1);

// Tiles of 0x00 and of 0xFF in turn: one tile forward or back flips the first pixel.
std::vector<unsigned char> flipping_tiles() {
  std::vector<unsigned char> bytes(64 << 10);
  for (std::size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = i / tile_bytes % 2 == 0 ? 0x00 : 0xFF;
  return bytes;
}

} // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  if (argc != 3) {
    std::fprintf(stderr,
                 "usage: tileview_bench [BENCHMARK OPTIONS] PATH-OF-TILEVIEW PATH-OF-FLOOR\n");
    return 1;
  }
  tileview_path = argv[1];
  floor_path = argv[2];
  set_classing_program(tileview_path);
  // The library's own X11 system, for the unbuffered program's screen; the logical screens
  // are memory bitmaps as in tileview.
  if (outside_connection() == nullptr || allegro_init() != 0) {
    std::fprintf(stderr, "tileview_bench: needs an X display: %s\n", allegro_error);
    return 1;
  }
  build_palette(palette);
  image_path = write_file("flip.bin", flipping_tiles());
  register_outside_benchmarks();
  register_map_benchmarks();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  unlink(image_path.c_str());
  remove_classing_image();
  return 0;
}
