// The browser build's numbers (scripts/web --bench): key to pixels and load to first frame in
// headless Chromium, tileview.html against bench/floor_web.html, a bare page that puts a whole
// new ImageData of the same size on each key; the drop to the first frame on a page at rest;
// key to pixels while the map of a large image is classed, against the same page with
// #no-map; and the page's size. Start with main.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "devtools.h"

namespace {

using Clock = std::chrono::steady_clock;

double milliseconds_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The red of the canvas's pixel x, y, as text; empty before the canvas has one.
std::string red_at(Browser &browser, int x, int y) {
  return browser.evaluate("(() => { const c = document.querySelector('canvas');"
                          " if (!c || c.width <= " +
                          std::to_string(x) +
                          " || getComputedStyle(c).display === 'none') return '';"
                          " return String(c.getContext('2d').getImageData(" +
                          std::to_string(x) + ", " + std::to_string(y) + ", 1, 1).data[0]); })()");
}

// Polls until the pixel's red is other than `before`; its new value. A page that never
// changes it ends the bench, with what the page says.
std::string wait_change(Browser &browser, int x, int y, const std::string &before) {
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  std::string now;
  while ((now = red_at(browser, x, y)) == before)
    if (Clock::now() > deadline) {
      std::fprintf(stderr, "web_bench: the pixel stayed %s on %s: %s\n", before.c_str(),
                   browser.evaluate("location.href").c_str(),
                   browser
                       .evaluate("document.title + ' | ' + (document.getElementById('messages')"
                                 " || {}).textContent")
                       .c_str());
      std::exit(1);
    }
  return now;
}

struct Run {
  double load_ms;
  double ready_ms = 0, drop_ms = 0; // tileview's: until it took a drop; the drop's sending
  std::vector<double> key_ms;
};

// One fresh browser on `url`: navigation to the first frame (for tileview, the image dropped
// as soon as the page takes a file), then `keys` keys, each until its pixel shows.
Run measure(const std::string &url, const std::string &image, int width, int height, int keys) {
  Browser browser(width, height);
  Run run{};
  const int factor = 2 * (width >= 1400) + 2; // the pages' own factor at the sizes used
  const int x = factor, y = factor;           // the first tile's first pixel, or the floor's
  const auto start = Clock::now();
  browser.command("Page.navigate", "{\"url\":" + json_string(url) + "}");
  if (!image.empty()) {
    // Polled without a pause, as the pixel is: the drop comes the moment the page says it
    // takes a file, not up to a poll's sleep later. That is once the page is painted, when a
    // user's drop can come, whether the program is ready or not.
    while (browser.evaluate("String(typeof tileview === 'object' && tileview.takesFiles)") !=
           "true")
      if (milliseconds_since(start) > 10000) {
        std::fprintf(stderr, "web_bench: %s never became ready\n", url.c_str());
        std::exit(1);
      }
    run.ready_ms = milliseconds_since(start);
    browser.drop(image);
    run.drop_ms = milliseconds_since(start) - run.ready_ms;
  }
  const std::string first = wait_change(browser, x, y, "");
  run.load_ms = milliseconds_since(start);
  // The keys once the browser has painted that frame: a key sent while the canvas's first
  // pixels are read back but not yet painted was lost to the floor page once in some 800 loads.
  browser.evaluate("new Promise(done => requestAnimationFrame(() => setTimeout(() => "
                   "done('painted'))))");
  std::string before = first;
  for (int k = 0; k < keys; ++k) {
    const auto key = Clock::now();
    browser.type(k % 2 == 0 ? 'n' : 'm'); // the image's two tiles, in turn; any key for the floor
    before = wait_change(browser, x, y, before);
    run.key_ms.push_back(milliseconds_since(key));
  }
  return run;
}

// The drop to the first frame on a page at rest, as a user's drop comes: the page painted and
// the program waiting for its file, the drop's three messages included.
double drop_at_rest(const std::string &url, const std::string &image) {
  Browser browser(700, 600);
  browser.open(url);
  if (!browser.wait_for("String(typeof Asyncify === 'object' && !!Asyncify.currData &&"
                        " performance.getEntriesByType('paint').length > 0)",
                        "true")) {
    std::fprintf(stderr, "web_bench: %s never waited for a file\n", url.c_str());
    std::exit(1);
  }
  const auto start = Clock::now();
  browser.drop(image);
  wait_change(browser, 2, 2, "");
  return milliseconds_since(start);
}

// The keys' median in a fresh browser on `url`, `image` dropped: the first `keys` keys from
// the first frame on, while the map (unless the address says #no-map) is classed.
double keys_while_classing(const std::string &url, const std::string &image, int keys) {
  Browser browser(700, 600);
  browser.open(url);
  browser.drop(image);
  std::string before = wait_change(browser, 2, 2, "");
  std::vector<double> times;
  for (int k = 0; k < keys; ++k) {
    const auto key = Clock::now();
    browser.type(k % 2 == 0 ? 'n' : 'm');
    before = wait_change(browser, 2, 2, before);
    times.push_back(milliseconds_since(key));
  }
  return median(times);
}

// A 64 MiB image whose first two tiles are black and light grey, noise after them: its
// coarse pass alone takes longer than the keys.
std::string write_large_image() {
  const std::string path = std::filesystem::temp_directory_path() / "tileview-bench-large.bin";
  std::ofstream out(path, std::ios::binary);
  out << std::string(16, '\0') << std::string(16, '\xFF');
  std::uint32_t state = 1;
  std::string chunk(1 << 20, '\0');
  for (int mib = 0; mib < 64; ++mib) {
    for (char &byte : chunk)
      byte = static_cast<char>((state = state * 1664525u + 1013904223u) >> 24);
    out << chunk;
  }
  return path;
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: web_bench TILEVIEW_HTML FLOOR_HTML\n");
    return 2;
  }
  const std::string page = std::filesystem::absolute(argv[1]),
                    floor = std::filesystem::absolute(argv[2]);
  // Two tiles: black, then light grey; n and m show one and the other in the first cell.
  const std::string image = std::filesystem::temp_directory_path() / "tileview-bench.bin";
  {
    std::ofstream out(image, std::ios::binary);
    out << std::string(16, '\0') << std::string(16, '\xFF');
  }
  std::printf("page size: %ju bytes (%.2f MiB)\n",
              static_cast<std::uintmax_t>(std::filesystem::file_size(page)),
              std::filesystem::file_size(page) / 1048576.0);
  const int runs = 5, keys = 20;
  // Each load of tileview is followed by one of the floor, and each pair's ratio taken: the
  // two loads of a pair share the machine's load of the moment, which moves the floor's own
  // load by half again between runs.
  const int loads = 10;
  for (const auto &[width, height] : {std::pair{700, 600}, std::pair{1400, 1000}}) {
    std::vector<double> load[2], key[2], ratios;
    std::string singles;
    for (int r = 0; r < loads; ++r) { // A B A B: tileview, then the floor
      const Run page_run = measure("file://" + page, image, width, height, keys);
      const Run floor_run = measure("file://" + floor, "", width, height, keys);
      for (const Run *run : {&page_run, &floor_run}) {
        load[run == &floor_run].push_back(run->load_ms);
        key[run == &floor_run].push_back(median(run->key_ms));
      }
      ratios.push_back(page_run.load_ms / floor_run.load_ms);
      char single[96];
      std::snprintf(single, sizeof single, "    %.1f (ready %.1f, drop %.1f) / %.1f = %.2f\n",
                    page_run.load_ms, page_run.ready_ms, page_run.drop_ms, floor_run.load_ms,
                    ratios.back());
      singles += single;
    }
    const int factor = 2 * (width >= 1400) + 2;
    std::printf("%d x %d canvas (window %d x %d), medians of %d loads of each, %d keys a load:\n",
                320 * factor, 200 * factor, width, height, loads, keys);
    std::printf(
        "  key to pixels:       tileview %.3f ms, floor %.3f ms, ratio %.2f (target <= 1.5)\n",
        median(key[0]), median(key[1]), median(key[0]) / median(key[1]));
    std::printf(
        "  load to first frame: tileview %.1f ms, floor %.1f ms, ratio %.2f (target <= 2); the "
        "pairs' ratios: median %.2f, %.2f to %.2f\n",
        median(load[0]), median(load[1]), median(load[0]) / median(load[1]), median(ratios),
        *std::min_element(ratios.begin(), ratios.end()),
        *std::max_element(ratios.begin(), ratios.end()));
    std::printf("  each pair, tileview (until it could take the drop, the drop's sending) / floor, "
                "ms:\n%s",
                singles.c_str());
  }
  std::vector<double> at_rest;
  std::string rest_singles;
  for (int r = 0; r < loads; ++r) {
    at_rest.push_back(drop_at_rest("file://" + page, image));
    char single[16];
    std::snprintf(single, sizeof single, " %.1f", at_rest.back());
    rest_singles += single;
  }
  std::printf("640 x 400 canvas, the drop to the first frame on a page at rest, median of %d: "
              "%.1f ms;%s\n",
              loads, median(at_rest), rest_singles.c_str());
  std::filesystem::remove(image);
  // Right after the first frame both pages run code for the first time: the map's cost is the
  // difference between the two.
  const std::string large = write_large_image();
  std::vector<double> busy[2];
  for (int r = 0; r < runs; ++r)
    for (int which = 0; which < 2; ++which)
      busy[which].push_back(
          keys_while_classing("file://" + page + (which == 0 ? "" : "#no-map"), large, keys));
  std::printf("640 x 400 canvas, the first %d keys after the first frame of a 64 MiB image, "
              "medians of %d runs:\n",
              keys, runs);
  std::printf("  key to pixels:       while the map is classed %.3f ms, #no-map %.3f ms, ratio "
              "%.2f (target <= 1.2)\n",
              median(busy[0]), median(busy[1]), median(busy[0]) / median(busy[1]));
  std::filesystem::remove(large);
  return 0;
}
