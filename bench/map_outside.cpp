// The map, measured from outside where the user sees it: how soon after the first frame a
// first map shows in the column, on files from 16 KiB to 3 GiB; key to pixels on a 1 GiB
// file while its map is still being classed (20 keys take 0.2 s of it), against the same with
// --no-map in turns, same run; and, inside, how long the worker takes to class that file.
// Start with BM_first_map.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include "image.h"
#include "map_column.h"
#include "map_worker.h"
#include "outside.h"
#include "x_session.h"

namespace {

constexpr int factor = 4; // on the 1920 x 1080 desktop
constexpr int rounds = 5; // first map: runs per size; keys: runs of each, in turns, times two
constexpr int keys_per_run = 20;
// The keys while the map is classed are typed this far apart, each from a quiet window: longer
// than the worker stands aside after a key (map_worker.cpp), so that each key comes while it
// reads, and far quicker than anyone types. Typed back to back, each key's time took in the
// tail of the frame before (the server still copying it when its first pixel shows), and the
// figure moved by a third from run to run whether or not the map was on.
constexpr auto key_gap = std::chrono::milliseconds(8);
constexpr long long gib = 1LL << 30;

// A 1 GiB file of varied bytes, made once per run (and removed at exit), so that it is in the
// page cache: each MiB starts with 64 KiB of tiles of 0x00 and 0xFF in turn (one tile forward
// or back flips the first pixel), then zeros to a quarter, a quarter of text, and half
// pseudo-random bytes.
std::string large_file() {
  static const std::string path = [] {
    const std::string file = "/tmp/tileview-bench-" + std::to_string(getpid()) + "-1GiB.bin";
    std::vector<char> mib(1 << 20, 0);
    for (std::size_t i = 0; i < 64 << 10; ++i)
      mib[i] = static_cast<char>(i / 16 % 2 == 0 ? 0x00 : 0xFF);
    const std::string text = "a line of text among the bytes of a large image\n";
    for (std::size_t i = 256 << 10; i < 512 << 10; ++i)
      mib[i] = text[i % text.size()];
    unsigned state = 7;
    for (std::size_t i = 512 << 10; i < mib.size(); ++i)
      mib[i] = static_cast<char>((state = state * 1103515245u + 12345u) >> 16);
    std::ofstream out(file, std::ios::binary);
    for (long long written = 0; written < gib; written += static_cast<long long>(mib.size()))
      out.write(mib.data(), static_cast<std::streamsize>(mib.size()));
    std::atexit(
        [] { unlink(("/tmp/tileview-bench-" + std::to_string(getpid()) + "-1GiB.bin").c_str()); });
    return file;
  }();
  return path;
}

// The column's middle pixel, clear of the thumb and the change marks, shows a class.
bool classed_colour(unsigned long pixel) {
  for (int kind = map_blank; kind <= map_data; ++kind)
    if (pixel == map_colours[kind])
      return true;
  return false;
}

double milliseconds_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
  if (values.empty())
    return 0;
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

// From the first frame (the tile area's red at 0, 0) to a class colour in the column.
double first_map_ms(const std::string &image) {
  XServer server(1920, 1080);
  Display *display = server.connection();
  Process program({bench_tileview_path(), image}, server.name());
  const auto start = Clock::now();
  while (screen_pixel(display, 0, 0) != 0xCB0000 && Clock::now() - start < deadline)
    ;
  const auto first_frame = Clock::now();
  const int x = (320 + 8) * factor, y = 100 * factor;
  while (!classed_colour(screen_pixel(display, x, y)) && Clock::now() - first_frame < deadline)
    ;
  const double ms = milliseconds_since(first_frame);
  kill(program.pid(), SIGTERM);
  program.wait_exit();
  return ms;
}

void BM_first_map(benchmark::State &state, long long bytes) {
  const std::string path = bytes == gib ? large_file()
                                        : "/tmp/tileview-bench-" + std::to_string(getpid()) +
                                              "-map-" + std::to_string(bytes) + ".bin";
  if (bytes != gib) { // zeros, sparse: only the size matters to when the first map shows
    std::ofstream(path, std::ios::binary).put('\x41');
    if (truncate(path.c_str(), bytes) != 0) {
      state.SkipWithError("cannot size the file");
      return;
    }
  }
  std::vector<double> ms;
  for (auto _ : state)
    for (int round = 0; round < rounds; ++round)
      ms.push_back(first_map_ms(path));
  state.counters["first_map_ms"] = median(ms);
  if (bytes != gib)
    unlink(path.c_str());
}

// Keys typed key_gap apart from the first frame on, each timed to the moment the first tile's
// first pixel changes, with the map being classed (or with --no-map). Each is 'n', a tile
// forward, which flips that pixel on this file.
std::vector<double> keys_while_classing(bool map) {
  XServer server(1920, 1080);
  Display *display = server.connection();
  std::vector<std::string> argv{bench_tileview_path(), large_file()};
  if (!map)
    argv.insert(argv.begin() + 1, "--no-map");
  Process program(argv, server.name());
  const auto window = wait_for_window(display, program);
  std::vector<double> ms;
  if (!window)
    return ms;
  const auto start = Clock::now();
  while (screen_pixel(display, 0, 0) != 0xCB0000 && Clock::now() - start < deadline)
    ;
  XSetInputFocus(display, window->id, RevertToPointerRoot, CurrentTime);
  for (int key = 0; key < keys_per_run; ++key) {
    std::this_thread::sleep_for(key_gap);
    const std::vector<double> one = time_keys(display, factor, 1);
    ms.insert(ms.end(), one.begin(), one.end());
  }
  press_key(display, *window, XK_Escape);
  program.wait_exit();
  return ms;
}

void BM_keys_while_classing(benchmark::State &state) {
  std::vector<double> with_map, without;
  for (auto _ : state)
    for (int round = 0; round < 2 * rounds; ++round)
      for (const bool map : {round % 2 == 0, round % 2 != 0}) { // A B, B A: neither always first
        const std::vector<double> keys = keys_while_classing(map);
        (map ? with_map : without)
            .insert((map ? with_map : without).end(), keys.begin(), keys.end());
      }
  state.counters["key_to_pixels_ms_map"] = median(with_map);
  state.counters["key_to_pixels_ms_no_map"] = median(without);
  state.counters["ratio"] = median(with_map) / median(without);
}

// Inside: the worker classing the 1 GiB file in the page cache, start to finish.
void BM_class_1GiB(benchmark::State &state) {
  std::string error;
  std::unique_ptr<Image> image = Image::open(large_file(), error);
  for (auto _ : state) {
    auto worker = MapWorker::start(image->reader());
    while (worker->busy())
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

} // namespace

void register_map_benchmarks() {
  for (const long long bytes : {16LL << 10, gib, 3 * gib})
    benchmark::RegisterBenchmark(("map/first_map/" + std::to_string(bytes >> 10) + "KiB").c_str(),
                                 BM_first_map, bytes)
        ->Iterations(1)
        ->Repetitions(1)
        ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("map/keys_while_classing_1GiB", BM_keys_while_classing)
      ->Iterations(1)
      ->Repetitions(1)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("map/class_1GiB", BM_class_1GiB)
      ->Iterations(1)
      ->Repetitions(3)
      ->Unit(benchmark::kMillisecond);
}
