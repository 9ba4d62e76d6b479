// Benchmarks of the viewer's per-key work against the least the job needs and against a
// program that draws pixel by pixel onto the window, plus start-up time and peak memory of
// the real program. Needs DISPLAY (scripts/bench starts a private Xvfb); see the table in
// README.md for what each name measures.
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <allegro.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <X11/Xutil.h>
#include <X11/keysym.h>

#include "commands.h"
#include "display.h"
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

// One turn of the loop after "n", the window at the factor given as argument.
void BM_key_to_frame(benchmark::State &state) {
  const std::string path = write_file("turn.bin", sample_bytes(1 << 22));
  std::FILE *image = std::fopen(path.c_str(), "rb");
  std::string error;
  BITMAP *logical = open_window(palette, static_cast<int>(state.range(0)), error);
  if (logical == nullptr) {
    state.SkipWithError(error.c_str());
    return;
  }
  ViewState view;
  qk_clear_all(logical);
  for (auto _ : state) {
    apply_key(view, 'n', logical);
    draw_status(logical, view);
    draw_page(logical, image, view);
    show(logical);
  }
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

// Waits until the window's top-left pixel shows the tile area's red: the first frame is
// shown in one copy, so then all of it is there.
bool first_frame_shown(Display *display, const ViewerWindow &window) {
  XImage *pixel = XGetImage(display, window.id, 0, 0, 1, 1, AllPlanes, ZPixmap);
  if (pixel == nullptr)
    return false;
  const bool red = (XGetPixel(pixel, 0, 0) & 0xFFFFFF) == 0xCB0000;
  XDestroyImage(pixel);
  return red;
}

std::string tileview_path;

struct Run {
  double seconds_to_first_frame = 0;
  long peak_kib = 0;
  double idle_cpu_percent = 0;
};

// User and system time the process has used so far, in clock ticks.
long cpu_ticks(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string field;
  long ticks = 0;
  for (int i = 1; i <= 15 && stat >> field; ++i)
    if (i == 14 || i == 15)
      ticks += std::stol(field);
  return ticks;
}

// Starts the real program on `image`, waits for its first frame, reads its peak resident
// memory, measures its processor use while it waits for `idle_seconds`, and ends it with
// Escape.
Run run_viewer_once(Display *display, const std::string &image, int idle_seconds = 0) {
  Run run;
  const auto start = Clock::now();
  Process viewer({tileview_path, image}, DisplayString(display));
  const auto window = wait_for_window(display, viewer);
  if (!window)
    return run;
  while (!first_frame_shown(display, *window) && Clock::now() - start < deadline)
    std::this_thread::yield();
  run.seconds_to_first_frame = std::chrono::duration<double>(Clock::now() - start).count();
  std::ifstream status("/proc/" + std::to_string(viewer.pid()) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0)
      run.peak_kib = std::stol(line.substr(6));
  if (idle_seconds > 0) {
    const long before = cpu_ticks(viewer.pid());
    std::this_thread::sleep_for(std::chrono::seconds(idle_seconds));
    run.idle_cpu_percent = 100.0 * static_cast<double>(cpu_ticks(viewer.pid()) - before) /
                           static_cast<double>(sysconf(_SC_CLK_TCK) * idle_seconds);
  }
  press_key(display, *window, XK_Escape);
  viewer.wait_exit();
  return run;
}

Display *outside_connection() {
  static Display *const display = XOpenDisplay(nullptr);
  return display;
}

// The real program's window is found as the one window of its size, so the benchmarks' own
// window goes first.
void close_own_window() {
  set_gfx_mode(GFX_TEXT, 0, 0, 0, 0);
}

void BM_startup(benchmark::State &state) {
  close_own_window();
  const std::string path = write_file("startup.bin", sample_bytes(16 << 10));
  for (auto _ : state) {
    const Run run = run_viewer_once(outside_connection(), path);
    if (run.seconds_to_first_frame <= 0) {
      state.SkipWithError("no first frame");
      break;
    }
    state.SetIterationTime(run.seconds_to_first_frame);
  }
  unlink(path.c_str());
}
BENCHMARK(BM_startup)
    ->Name("startup")
    ->UseManualTime()
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);

// Peak resident memory of the whole process with a small file and a 3 GiB sparse one.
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
  double percent = 0;
  for (auto _ : state)
    percent = run_viewer_once(outside_connection(), path, 3).idle_cpu_percent;
  state.counters["cpu_percent"] = percent;
  unlink(path.c_str());
}
BENCHMARK(BM_idle_cpu)->Name("idle_cpu")->Iterations(1)->Repetitions(1);

} // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: tileview_bench [BENCHMARK OPTIONS] PATH-OF-TILEVIEW\n");
    return 1;
  }
  tileview_path = argv[1];
  std::string error;
  if (outside_connection() == nullptr || !start_platform("tileview bench", error)) {
    std::fprintf(stderr, "tileview_bench: needs an X display: %s\n", error.c_str());
    return 1;
  }
  build_palette(palette);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
