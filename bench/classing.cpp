// Classing a whole image from outside, as a script meets it: `tileview --regions` over a 1 GiB
// file already in the page cache against `cat` reading the same file, both pinned to one core,
// in turns. Start with BM_classing; the file is a mix of the classes, a mebibyte of each in turn,
// and a second file the same without the tile art, whose phase is tile_phase.cpp's cost; then
// each statistic of the classing inside, on 256 blocks of each kind (BM_statistic).
#include "classing.h"

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "class_statistics.h"
#include "classify.h"
#include "rings.h"

extern char **environ;

namespace {

using Bytes = std::vector<unsigned char>;
constexpr std::size_t mebibyte = 1 << 20;

Bytes file_bytes(const std::string &path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

Bytes command_output(const std::string &command) {
  Bytes out;
  std::FILE *pipe = popen(command.c_str(), "r");
  char buffer[65536];
  for (std::size_t got; pipe != nullptr && (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
    out.insert(out.end(), buffer, buffer + got);
  if (pipe != nullptr)
    pclose(pipe);
  return out;
}

// Tile art: rings 5 pixels wide, a picture 256 pixels wide cut into tiles.
Bytes rings(std::size_t count) {
  return ring_tiles(count);
}

// A mebibyte of `bytes`, repeated as need be.
Bytes mebibyte_of(const Bytes &bytes) {
  Bytes out;
  while (out.size() < mebibyte)
    out.insert(out.end(), bytes.begin(), bytes.end());
  out.resize(mebibyte);
  return out;
}

// 1 GiB: a mebibyte of tile art (unless `no_art`), machine code (this program), gzip output,
// licence text and zeros in turn; then read once so that it is in the page cache.
std::string mixed_image(bool no_art) {
  const std::string path = "/tmp/tileview-bench-" + std::to_string(getpid()) + "-classing" +
                           (no_art ? "-no-art" : "") + ".bin";
  const Bytes self = file_bytes("/proc/self/exe");
  std::vector<Bytes> kinds = {
      mebibyte_of(self), mebibyte_of(command_output("gzip -9nc /proc/self/exe")),
      mebibyte_of(file_bytes("/usr/share/common-licenses/GPL-3")), Bytes(mebibyte, 0)};
  if (!no_art)
    kinds.insert(kinds.begin(), rings(mebibyte));
  std::ofstream out(path, std::ios::binary);
  for (std::size_t written = 0; written < 1024; ++written)
    out.write(reinterpret_cast<const char *>(kinds[written % kinds.size()].data()), mebibyte);
  out.close();
  command_output("cat '" + path + "'");
  return path;
}

// Seconds from spawning `argv` to its exit, standard output to /dev/null, on the one core
// `cpu`; negative when it fails.
double timed_run(const std::vector<std::string> &argv, int cpu) {
  std::vector<char *> args;
  for (const std::string &arg : argv)
    args.push_back(const_cast<char *>(arg.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(cpu, &one);
  cpu_set_t before;
  sched_getaffinity(0, sizeof before, &before);
  sched_setaffinity(0, sizeof one, &one); // the child inherits it
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  int status = 0;
  if (spawned == 0)
    waitpid(pid, &status, 0);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  sched_setaffinity(0, sizeof before, &before);
  posix_spawn_file_actions_destroy(&actions);
  return spawned == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? took.count() : -1;
}

std::string tileview;

std::string images[2]; // with and without the art, each made by its first run

// Each repetition: cat, then tileview --regions, on the last core this process may use.
void BM_classing(benchmark::State &state, bool no_art) {
  std::string &image = images[no_art];
  if (image.empty())
    image = mixed_image(no_art);
  cpu_set_t mine;
  sched_getaffinity(0, sizeof mine, &mine);
  int cpu = 0;
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &mine))
      cpu = c;
  double cat = 0, classing = 0;
  for (auto _ : state) {
    cat = timed_run({"cat", image}, cpu);
    classing = timed_run({tileview, "--regions", image}, cpu);
    if (cat < 0 || classing < 0)
      state.SkipWithError("cat or tileview --regions failed");
  }
  state.counters["cat_s"] = cat;
  state.counters["classing_s"] = classing;
  state.counters["ratio"] = classing / cat;
}
BENCHMARK_CAPTURE(BM_classing, with_art, false)
    ->Name("classing/1GiB")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_classing, no_art, true)
    ->Name("classing/1GiB_no_art")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// 256 blocks of each kind of the 1 GiB file, by name.
const std::vector<std::pair<std::string, Bytes>> &kinds_of_blocks() {
  static const std::vector<std::pair<std::string, Bytes>> kinds = [] {
    const Bytes self = file_bytes("/proc/self/exe");
    const Bytes gzip = command_output("gzip -9nc /proc/self/exe");
    const Bytes text = file_bytes("/usr/share/common-licenses/GPL-3");
    std::vector<std::pair<std::string, Bytes>> made = {
        {"tiles", rings(mebibyte / 4)},
        {"code", Bytes(self.begin() + static_cast<long>(self.size() / 4), self.end())},
        {"random", mebibyte_of(gzip)}, // repeated: the output of this program is shorter
        {"text", mebibyte_of(text)},
        {"blank", Bytes(mebibyte / 4, 0)}};
    for (auto &[name, bytes] : made)
      bytes.resize(mebibyte / 4);
    return made;
  }();
  return kinds;
}

using Statistic = void (*)(const unsigned char *block, std::int64_t first);

// The width the statistic under way is measured at. tile_phase picks its own way, the widest,
// so its 16-byte case calls that way by name; classify_block's 16-byte cases still take the
// widest phase for their blocks that class as tiles.
VectorWidth measured_width = VectorWidth::widest;

// One statistic, a block an iteration, over the 256 blocks of kind `kind` in turn.
void BM_statistic(benchmark::State &state, Statistic statistic, int kind, VectorWidth width) {
  use_vectors(width);
  measured_width = width;
  const Bytes &bytes = kinds_of_blocks()[static_cast<std::size_t>(kind)].second;
  std::size_t at = 0;
  for (auto _ : state) {
    statistic(bytes.data() + at, static_cast<std::int64_t>(at));
    at = (at + block_bytes) % bytes.size();
  }
  use_vectors(VectorWidth::widest);
  measured_width = VectorWidth::widest;
}

constexpr std::size_t block = block_bytes;
const std::pair<const char *, Statistic> statistics[] = {
    {"classify_block",
     [](const unsigned char *b, std::int64_t first) {
       benchmark::DoNotOptimize(classify_block(b, block, first));
     }},
    {"class_of_block", // the class alone, as the whole-image passes ask of every block
     [](const unsigned char *b, std::int64_t) {
       benchmark::DoNotOptimize(class_of_block(b, block));
     }},
    {"tile_phase",
     [](const unsigned char *b, std::int64_t first) {
       benchmark::DoNotOptimize(measured_width == VectorWidth::baseline
                                    ? tile_phase_ways().front().phase(b, first)
                                    : tile_phase(b, block, first));
     }},
    {"count_differences",
     [](const unsigned char *b, std::int64_t) {
       benchmark::DoNotOptimize(count_differences(b, block));
     }},
    {"count_way_differences", // the same counts as each way's pairs, as the class takes them
     [](const unsigned char *b, std::int64_t) {
       benchmark::DoNotOptimize(count_way_differences(b, block));
     }},
    {"count_text", // whole, as for a text block
     [](const unsigned char *b, std::int64_t) {
       benchmark::DoNotOptimize(count_text(b, block, block));
     }},
    {"count_repeats", // whole, as for a random block
     [](const unsigned char *b, std::int64_t) {
       benchmark::DoNotOptimize(count_repeats(b, block, block * 8));
     }},
};

// statistic/NAME/KIND, and statistic/NAME/KIND/16_bytes on the baseline's vectors where the
// machine has wider ones.
const bool statistics_registered = [] {
  const char *kinds[] = {"tiles", "code", "random", "text", "blank"};
  for (const auto &[name, statistic] : statistics)
    for (int kind = 0; kind < 5; ++kind)
      for (const VectorWidth width : {VectorWidth::widest, VectorWidth::baseline}) {
        if (width == VectorWidth::baseline && !wider_vectors_available())
          continue;
        std::string label = std::string("statistic/") + name + "/" + kinds[kind];
        if (width == VectorWidth::baseline)
          label += "/16_bytes";
        benchmark::RegisterBenchmark(label.c_str(), BM_statistic, statistic, kind, width)
            ->Unit(benchmark::kNanosecond);
      }
  return true;
}();

} // namespace

void set_classing_program(const std::string &tileview_path) {
  tileview = tileview_path;
}

void remove_classing_image() {
  for (const std::string &image : images)
    if (!image.empty())
      unlink(image.c_str());
}
