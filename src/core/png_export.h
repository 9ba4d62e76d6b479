// --png: the first frame of a view written as a PNG file, without a window. Start with
// export_png.
#pragma once

#include <string>

#include "view_state.h"

class Image;

// Draws the first frame of `view` as the window would show it, once a stream has sent the
// page's bytes, and writes it to `file` ("-" for standard output), magnified `scale` times.
// The library must have started (headless is enough). False with the message for the user
// in `error` when the frame cannot be made or written.
bool export_png(Image &image, const ViewState &view, int scale, const std::string &file,
                std::string &error);
