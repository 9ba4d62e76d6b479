// The classing benchmark (classing.cpp): tileview --regions over 1 GiB against cat.
#pragma once

#include <string>

// The program to run as `tileview --regions`; before the benchmarks run.
void set_classing_program(const std::string &tileview_path);
// Removes the 1 GiB image the benchmark made, if it made one.
void remove_classing_image();
