// The measurements from outside the program (outside.cpp), and what they need from the
// benchmark program (bench.cpp): the paths of the programs and of the image they show.
#pragma once

#include <string>
#include <vector>

#include <X11/Xlib.h>
#include <sys/types.h>

struct OutsideDesktop {
  int width, height, factor; // the factor tileview picks on this desktop
};

// Registers outside/factor4 (a 1920 x 1080 desktop) and outside/factor1 (400 x 300).
void register_outside_benchmarks();
// Registers map/... (map_outside.cpp): the first map, keys while it is classed, its classing.
void register_map_benchmarks();

const std::string &bench_tileview_path();
const std::string &bench_floor_path();
// An image whose first tile's first pixel changes with each of 'n' and 'm'.
const std::string &bench_image_path();

// One pixel of the screen as the server holds it (0xRRGGBB), in one round trip.
unsigned long screen_pixel(Display *display, int x, int y);

// Types 'n' and 'm' in turn, `count` keys, each timed in milliseconds until logical pixel
// 1, 1 (window pixel `factor`, `factor`) changes; the window must have the focus.
std::vector<double> time_keys(Display *display, int factor, int count);

// The peak resident memory of process `pid` so far (VmHWM), in KiB.
long peak_resident_kib(pid_t pid);
