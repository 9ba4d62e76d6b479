// Writing a frame as a PNG file through libpng. Start with write_png.
#pragma once

#include <cstdio>
#include <string>

struct BITMAP;

// Writes the rectangle x, y, width, height of `screen` (8-bit, the viewer's palette, in the
// colours of shown_colours) to `out` as an RGB PNG, each pixel magnified to scale x scale.
// False with the cause in `error` when libpng or the stream fails.
bool write_png(std::FILE *out, BITMAP *screen, int x, int y, int width, int height, int scale,
               std::string &error);
